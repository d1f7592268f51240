/*
 * Checks that GetConnectionString builds a connection string for each database type from a file
 * path and from keys read through a reader. The access form depends on the build. The sql form
 * ignores the path and fills in values from the reader, empty when a key is missing. Unknown or
 * differently cased types give an empty string, and the reader is counted to show that the keys
 * are read anew on every call.
 */
#include "host/database/connection_config.h"

#include <gtest/gtest.h>

#include <map>

namespace halvane {
namespace {

TEST(ConnectionConfig, StringPerTypeAndBuild) {
  std::map<std::string, std::string> ini;
  int reads = 0;
  // Returns empty text for a missing key and counts every read.
  const DataKeyReader read = [&](std::string_view key) {
    ++reads;
    auto it = ini.find(std::string(key));
    return it == ini.end() ? std::string() : it->second;
  };
  const std::string path = "/opt/halvane/CTI002.mdb";
#ifdef HALVANE_ODBC_BUILD
  EXPECT_EQ(GetConnectionString("access", path, read),
            "Driver={Microsoft Access Driver (*.mdb)};DBQ=/opt/halvane/CTI002.mdb;uid=;pwd=;");
#else
  EXPECT_EQ(GetConnectionString("access", path, read),
            "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/opt/halvane/CTI002.mdb;Mode=ReadWrite;"
            "Persist Security Info=False;Jet OLEDB:Database Password=;Jet OLEDB:Engine Type=5;"
            "Jet OLEDB:Database Locking Mode=2;Jet OLEDB:Global Partial Bulk Ops=2;"
            "Jet OLEDB:Global Bulk Transactions=1;");
  // An empty path still yields the Data Source entry, with nothing after it.
  EXPECT_NE(GetConnectionString("access", "", read).find("Data Source=;"), std::string::npos);
#endif
  // With no keys set, every sql field is empty, and the path is not used at all.
  EXPECT_EQ(GetConnectionString("sql", path, read),
            "Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=;Initial Catalog=;Data Source=");
  ini = {{"DataSource", "db1,1433"}, {"DataBase", "office"}, {"UserID", "sa"}, {"Pwd", "p"}};
  EXPECT_EQ(GetConnectionString("sql", path, read),
            "Provider=SQLOLEDB.1;Password=p;Persist Security Info=True;User ID=sa;Initial Catalog=office;"
            "Data Source=db1,1433");
  reads = 0;
  // The type is matched case-sensitively, so Access and SQL give empty text, as do an empty type
  // and mssql.
  for (const char* type : {"Access", "SQL", "", "mssql"}) EXPECT_EQ(GetConnectionString(type, path, read), "") << type;
  // Four calls making 16 reads means each call reads four keys, even for types that build nothing.
  EXPECT_EQ(reads, 16);  // the keys are read anew on every call
}

}  // namespace
}  // namespace halvane
