// libfreexl reads .xls files with less care than untrusted input needs (it can read past its
// own buffers on a damaged file), so it runs in a helper process of its own: whatever the file
// does to it, the host only sees a workbook or "cannot open". The helper writes the workbook
// in a small binary form on its standard output.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>

#include "platform/excel/workbook.h"

namespace platform::excel {

// The helper program: HALVANE_XLS_READER when set, else "halvane-xls-reader" beside the
// running program.
std::filesystem::path biffHelperPath();

// Runs the helper on `path` and reads what it writes, within the limits and a time-out.
Workbook readBiffWorkbookIsolated(const std::filesystem::path& path, const ReaderLimits& limits);

// The helper's side and the host's side of the binary form.
void writeWorkbook(const Workbook& book, std::ostream& out);
Workbook parseWorkbook(std::string_view bytes, const ReaderLimits& limits);

}  // namespace platform::excel
