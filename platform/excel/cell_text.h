// A cell's value as text, as the automation value's text would read: numbers and dates in
// the system formats, Booleans "True"/"False", an empty cell "".
#pragma once

#include <stdexcept>
#include <string>

#include "platform/excel/workbook.h"

namespace platform::excel {

// An error cell (#N/A, #DIV/0!, ...) has no text.
class CellTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string cellText(const CellValue& cell);

}  // namespace platform::excel
