/*
 * Groups the import targets by table in one pass to collect distinct table names and a second pass
 * to gather each table's fields and matching columns.
 */
#include "host/excel/import_groups.h"

namespace halvane {

std::string BuildImportGroups(const std::vector<std::string>& columns, const std::vector<std::string>& targets) {
  std::vector<std::string> tables;
  std::string seen;
  for (const std::string& target : targets) {
    const std::string table = target.substr(0, target.find('.'));
    // Names are stored in brackets so that a table whose name is part of another's still counts as
    // new.
    if (seen.find("[" + table + "]") == std::string::npos) {
      seen += "[" + table + "]";
      tables.push_back(table);
    }
  }
  std::string groups;
  for (const std::string& table : tables) {
    const std::string key = table + ".";
    std::string fields, cols;
    bool matched = false;
    for (size_t i = 0; i < targets.size(); ++i) {
      const size_t at = targets[i].find(key);
      if (at == std::string::npos) continue;
      const std::string field = targets[i].substr(at + key.size());
      if (!matched) {
        matched = true;
        fields = field;
        cols = columns.at(i);
      } else {
        fields += "," + field;
        cols += "," + columns.at(i);
      }
    }
    // A target without a dot makes a table whose key never matches, so it yields no group.
    if (!matched) continue;
    if (!groups.empty()) groups += "*";
    // Example: columns 1,2,3 and targets T_A.X, T_B.Y, T_A.Z give "T_A:X,Z|1,3*T_B:Y|2".
    groups += table + ":" + fields + "|" + cols;
  }
  return groups;
}

}  // namespace halvane
