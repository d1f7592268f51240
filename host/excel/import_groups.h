// The import's table groups: for each table, in order of first appearance among the
// targets, «TABLE:FIELD,FIELD|COLUMN,COLUMN»; the groups joined with "*".
#pragma once

#include <string>
#include <vector>

namespace halvane {

// targets are «TABLE.FIELD» texts; the i-th takes the i-th column. A table's fields are those
// of every target holding TABLE + "." anywhere, so «EMPLOYEE» also collects «T_EMPLOYEE.X».
// Throws std::out_of_range when a target has no column.
std::string BuildImportGroups(const std::vector<std::string>& columns, const std::vector<std::string>& targets);

}  // namespace halvane
