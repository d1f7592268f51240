// Writes a zip of the given parts, for packages no real writer would make.
#pragma once

#include <minizip/zip.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform::excel::testing {

// Creates the file fresh and writes each part, in the given order, as an entry deflated at level
// 9; names and contents are taken as given. Any failure to create or write throws runtime_error.
inline void writeZip(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& parts) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) throw std::runtime_error("cannot create " + path.string());
  for (const auto& [name, data] : parts) {
    // Zeroed info gives every entry a default date and no attributes.
    zip_fileinfo info{};
    // The size is cast to unsigned, so each part must fit that range.
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1) != ZIP_OK ||
        zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size())) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK)
      throw std::runtime_error("cannot write " + name);
  }
  // Closing writes the zip's central directory, without which the entries cannot be listed.
  zipClose(zip, nullptr);
}

// The smallest package with one worksheet whose <sheetData> holds `sheetData`.
inline std::vector<std::pair<std::string, std::string>> oneSheetPackage(const std::string& sheetData,
                                                                       const std::string& sharedStrings = "") {
  // Both relationship URIs used below share this prefix.
  const std::string ns = "http://schemas.openxmlformats.org/";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"xl/workbook.xml", "<workbook xmlns:r=\"" + ns + "officeDocument/2006/relationships\"><sheets>"
                          "<sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships><Relationship Id=\"rId1\" Type=\"" + ns +
           "officeDocument/2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + sheetData + "</sheetData></worksheet>"},
  };
  // The shared-strings part is added only when the argument is non-empty, and its content goes
  // inside <sst> as given, such as "<si><t>a</t></si>". No relationship names this part.
  if (!sharedStrings.empty()) parts.push_back({"xl/sharedStrings.xml", "<sst>" + sharedStrings + "</sst>"});
  return parts;
}

}  // namespace platform::excel::testing
