// The parts of an OOXML package, read through minizip as they inflate, with every inflated
// byte counted against one cap, so a small file cannot make the reader inflate without end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/excel/regular_file.h"

namespace platform::excel {

class ZipParts {
 public:
  // Throws WorkbookError when the file is no readable zip.
  ZipParts(const RegularFile& file, uint64_t maxInflatedBytes);
  ~ZipParts();
  ZipParts(const ZipParts&) = delete;
  ZipParts& operator=(const ZipParts&) = delete;

  // Hands the part's bytes to `chunk` as they inflate (names match in any letter case,
  // without a leading "/"); false when the package has no such part. Throws WorkbookError on a
  // damaged part or one past the cap, after the chunks it already handed over.
  bool stream(std::string_view name, const std::function<void(std::string_view)>& chunk);

 private:
  void* zip_;
  uint64_t remainingBytes_;
};

}  // namespace platform::excel
