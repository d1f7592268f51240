/*
 * Builds the connection string for the configured database type. "access" gives a Jet OLE DB
 * string for the path, or an Access ODBC driver string in the ODBC build. "sql" gives a SQL Server
 * OLE DB string from the DataSource, DataBase, UserID and Pwd keys, and any other type gives "".
 */
#include "host/database/connection_config.h"

namespace halvane {

std::string GetConnectionString(const std::string& databaseType, const std::string& databasePath,
                                const DataKeyReader& readDataKey) {
  // Read before the type is looked at, as every call does.
  const std::string dataSource = readDataKey("DataSource");
  const std::string dataBase = readDataKey("DataBase");
  const std::string userId = readDataKey("UserID");
  const std::string pwd = readDataKey("Pwd");
  if (databaseType == "access") {
#ifdef HALVANE_ODBC_BUILD
    // The ODBC form sets uid and pwd to empty values.
    return "Driver={Microsoft Access Driver (*.mdb)};DBQ=" + databasePath + ";uid=;pwd=;";
#else
    return "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + databasePath +
           ";Mode=ReadWrite;Persist Security Info=False;Jet OLEDB:Database Password=;Jet OLEDB:Engine Type=5;"
           "Jet OLEDB:Database Locking Mode=2;Jet OLEDB:Global Partial Bulk Ops=2;"
           "Jet OLEDB:Global Bulk Transactions=1;";
#endif
  }
  // Only this branch uses the four keys read above.
  if (databaseType == "sql")
    return "Provider=SQLOLEDB.1;Password=" + pwd + ";Persist Security Info=True;User ID=" + userId +
           ";Initial Catalog=" + dataBase + ";Data Source=" + dataSource;
  // An unknown or empty type yields an empty connection string.
  return "";
}

}  // namespace halvane
