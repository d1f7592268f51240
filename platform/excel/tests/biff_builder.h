// Builds BIFF8 (or BIFF5) workbooks record by record, for files no office program would write:
// a shared-string table of any size, damaged records. The workbook stream goes into a compound
// file through libgsf, as an office program stores it.
#pragma once

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform::excel::testing {

inline std::string u16(uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
inline std::string u32(uint32_t v) { return u16(static_cast<uint16_t>(v)) + u16(static_cast<uint16_t>(v >> 16)); }
inline std::string f64(double v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
// A string of one-byte characters with a 16-bit length and its option byte.
inline std::string str16(const std::string& latin) { return u16(static_cast<uint16_t>(latin.size())) + '\0' + latin; }
inline std::string cell(uint16_t row, uint16_t column, uint16_t xf = 0) { return u16(row) + u16(column) + u16(xf); }

inline constexpr uint16_t kBiff8 = 0x0600, kBiff5 = 0x0500;

class BiffBuilder {
 public:
  explicit BiffBuilder(uint16_t version = kBiff8) : version_(version) {}

  void record(uint16_t type, const std::string& data) {
    stream_ += u16(type) + u16(static_cast<uint16_t>(data.size())) + data;
  }
  // The globals substream: a shared-string table (continued as needed, each record ending at
  // a string's end) and one worksheet whose substream the records `sheet` fill.
  void workbook(const std::vector<std::string>& strings, const std::vector<std::pair<uint16_t, std::string>>& sheet,
                const std::vector<std::pair<uint16_t, std::string>>& globals = {}) {
    record(0x0809, bof(0x0005));
    for (const auto& [type, data] : globals) record(type, data);
    record(0x00E0, std::string(20, '\0'));  // XF 0: the General format
    if (!strings.empty()) sharedStrings(strings);
    const size_t boundSheet = stream_.size() + 4;
    record(0x0085, u32(0) + '\0' + '\0' + '\x01' + (version_ == kBiff8 ? std::string(1, '\0') : "") + 'S');
    record(0x000A, "");
    const uint32_t position = static_cast<uint32_t>(stream_.size());
    stream_.replace(boundSheet, 4, u32(position));
    record(0x0809, bof(0x0010));
    for (const auto& [type, data] : sheet) record(type, data);
    record(0x000A, "");
  }
  const std::string& stream() const { return stream_; }

  void save(const std::filesystem::path& path) const {
    GsfOutput* file = gsf_output_stdio_new(path.c_str(), nullptr);
    if (!file) throw std::runtime_error("cannot create " + path.string());
    GsfOutfile* compound = gsf_outfile_msole_new(file);
    GsfOutput* workbook = gsf_outfile_new_child(compound, version_ == kBiff8 ? "Workbook" : "Book", FALSE);
    gsf_output_write(workbook, stream_.size(), reinterpret_cast<const guint8*>(stream_.data()));
    gsf_output_close(workbook);
    g_object_unref(workbook);
    gsf_output_close(GSF_OUTPUT(compound));
    g_object_unref(compound);
    g_object_unref(file);
  }

 private:
  void sharedStrings(const std::vector<std::string>& strings) {
    std::string data = u32(static_cast<uint32_t>(strings.size())) + u32(static_cast<uint32_t>(strings.size()));
    uint16_t type = 0x00FC;
    for (const std::string& s : strings) {
      const std::string entry = str16(s);
      if (data.size() + entry.size() > 8224) {
        record(type, data);
        type = 0x003C;
        data.clear();
      }
      data += entry;
    }
    record(type, data);
  }

  std::string bof(uint16_t type) const {
    return u16(version_) + u16(type) + std::string(version_ == kBiff8 ? 12 : 4, '\0');
  }

  uint16_t version_;
  std::string stream_;
};

}  // namespace platform::excel::testing
