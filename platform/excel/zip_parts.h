// The parts of an OOXML package, read through minizip with every inflated byte counted
// against the reader's limits, so a small file cannot make the reader inflate without end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::excel {

class ZipParts {
 public:
  // Throws WorkbookError when the file is no readable zip.
  ZipParts(const std::filesystem::path& path, uint64_t maxTotalBytes);
  ~ZipParts();
  ZipParts(const ZipParts&) = delete;
  ZipParts& operator=(const ZipParts&) = delete;

  // The part's bytes (names match in any letter case, without a leading "/"); none when the
  // package has no such part. Throws WorkbookError on a damaged part or one past the limits.
  std::optional<std::string> read(std::string_view name);

 private:
  void* zip_;
  static constexpr uint64_t maxPartBytes_ = 256ull << 20;
  uint64_t remainingBytes_;
};

}  // namespace platform::excel
