// The workbook an export writes: FieldObj's captions in row 1 and, from row 2, the recordset's
// rows from its current record on, every cell as text. Both objects are read late-bound, so
// any recordset a page holds will do.
#pragma once

#include <filesystem>
#include <functional>

#include "platform/com/dispatch.h"

namespace halvane {

// pump runs once after every row. Throws (com::ComError, platform::excel::WorkbookError, ...)
// on any failure; then nothing is left at target.
void ExportRecordset(com::IDispatch* fieldObj, com::IDispatch* rsObj, const std::filesystem::path& target,
                     const std::function<void()>& pump);

}  // namespace halvane
