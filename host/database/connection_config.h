// The connection string for the configured database. The only code that differs between the
// standard build and the ODBC build (compiled with HALVANE_ODBC_BUILD): the Access string.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace halvane {

// Reads one key of section "Data" anew, "" when absent.
using DataKeyReader = std::function<std::string(std::string_view key)>;

// databaseType and databasePath are the start-up values of [Data] Type and Path.
std::string GetConnectionString(const std::string& databaseType, const std::string& databasePath,
                                const DataKeyReader& readDataKey);

}  // namespace halvane
