#include "platform/excel/zip_parts.h"

#include <minizip/ioapi.h>
#include <minizip/unzip.h>

#include <vector>

#include "platform/excel/workbook.h"

namespace platform::excel {
namespace {

[[noreturn]] void fail() { throw WorkbookError(kCannotOpen); }

// minizip opens its "file name": here the checked file itself, as a stream of its own.
voidpf ZCALLBACK openChecked(voidpf, const void* file, int) {
  return static_cast<const RegularFile*>(file)->openStream();
}

void* openZip(const RegularFile& file) {
  zlib_filefunc64_def io{};
  fill_fopen64_filefunc(&io);
  io.zopen64_file = openChecked;
  return unzOpen2_64(&file, &io);
}

}  // namespace

ZipParts::ZipParts(const RegularFile& file, uint64_t maxInflatedBytes)
    : zip_(openZip(file)), remainingBytes_(maxInflatedBytes) {
  if (!zip_) fail();
}

ZipParts::~ZipParts() { unzClose(zip_); }

bool ZipParts::stream(std::string_view name, const std::function<void(std::string_view)>& chunk) {
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  const std::string wanted(name);
  constexpr int kCaseInsensitive = 2;
  if (unzLocateFile(zip_, wanted.c_str(), kCaseInsensitive) != UNZ_OK) return false;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) fail();
  // The declared size may lie; it only spares inflating a part that says it is too large.
  if (info.uncompressed_size > remainingBytes_) fail();
  if (unzOpenCurrentFile(zip_) != UNZ_OK) fail();
  std::vector<char> buffer(256 * 1024);
  try {
    for (;;) {
      const int n = unzReadCurrentFile(zip_, buffer.data(), static_cast<unsigned>(buffer.size()));
      if (n < 0 || static_cast<uint64_t>(n) > remainingBytes_) fail();
      if (n == 0) break;
      remainingBytes_ -= static_cast<uint64_t>(n);
      chunk(std::string_view(buffer.data(), static_cast<size_t>(n)));
    }
  } catch (...) {
    unzCloseCurrentFile(zip_);
    throw;
  }
  // Closing checks the part's checksum once it was read to its end.
  if (unzCloseCurrentFile(zip_) != UNZ_OK) fail();
  return true;
}

}  // namespace platform::excel
