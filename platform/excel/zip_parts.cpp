#include "platform/excel/zip_parts.h"

#include <minizip/unzip.h>

#include "platform/excel/workbook.h"

namespace platform::excel {

ZipParts::ZipParts(const std::filesystem::path& path, uint64_t maxTotalBytes)
    : zip_(unzOpen64(path.c_str())), remainingBytes_(maxTotalBytes) {
  if (!zip_) throw WorkbookError(kCannotOpen);
}

ZipParts::~ZipParts() { unzClose(zip_); }

std::optional<std::string> ZipParts::read(std::string_view name) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  const std::string wanted(name);
  constexpr int kCaseInsensitive = 2;
  if (unzLocateFile(zip_, wanted.c_str(), kCaseInsensitive) != UNZ_OK) return std::nullopt;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    throw WorkbookError(kCannotOpen);
  // The declared size only sizes the buffer; the inflated bytes are counted as they come.
  if (info.uncompressed_size > maxPartBytes_ || info.uncompressed_size > remainingBytes_)
    throw WorkbookError(kCannotOpen);
  if (unzOpenCurrentFile(zip_) != UNZ_OK) throw WorkbookError(kCannotOpen);
  std::string data;
  data.reserve(static_cast<size_t>(info.uncompressed_size));
  char chunk[64 * 1024];
  bool failed = false;
  for (;;) {
    const int n = unzReadCurrentFile(zip_, chunk, sizeof chunk);
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    if (data.size() + static_cast<size_t>(n) > maxPartBytes_ || data.size() + static_cast<size_t>(n) > remainingBytes_) {
      failed = true;
      break;
    }
    data.append(chunk, static_cast<size_t>(n));
  }
  // Closing checks the part's checksum once it was read to its end.
  const int closed = unzCloseCurrentFile(zip_);
  if (failed || closed != UNZ_OK) throw WorkbookError(kCannotOpen);
  remainingBytes_ -= data.size();
  return data;
}

}  // namespace platform::excel
