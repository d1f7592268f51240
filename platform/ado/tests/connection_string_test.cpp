/*
 * Checks that resolveConnectionString turns an ADO-style connection string into a
 * ConnectionTarget. File-database provider strings map to a SQLite path. SQLOLEDB and Driver=
 * strings become ODBC strings built for the FreeTDS driver or the given driver. Each case is a
 * table row fed through one loop, a second test passes OdbcSettings to override the driver name
 * and TDS version, and an empty or unrecognised provider must throw DbError.
 */
#include "platform/ado/connection_string.h"

#include <gtest/gtest.h>

#include "platform/ado/db_error.h"

namespace platform::ado {
namespace {

using Kind = ConnectionTarget::Kind;

TEST(ConnectionString, PicksTheEngineAndTranslates) {
  struct Case {
    std::string text;
    Kind kind;
    std::string pathOrOdbc;
  };
  // A double-quoted Data Source keeps its spaces and semicolons. The SQLOLEDB host,port form
  // splits into Server and Port, and empty credentials still emit empty UID and PWD keys.
  const Case cases[] = {
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/srv/CTI002.mdb;Mode=ReadWrite;Persist Security Info=False;"
       "Jet OLEDB:Database Password=;Jet OLEDB:Engine Type=5;",
       Kind::Sqlite, "/srv/CTI002.mdb"},
      {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/a b;c.db\";", Kind::Sqlite, "/a b;c.db"},
      {"Provider=SQLOLEDB.1;Password=s3;Persist Security Info=True;User ID=sa;Initial Catalog=office;"
       "Data Source=10.0.0.5,1433",
       Kind::Odbc,
       "Driver={FreeTDS};Server=10.0.0.5;Port=1433;Database=office;UID=sa;PWD=s3;ClientCharset=UTF-8;"
       "TDS_Version=7.3;"},
      {"Provider=SQLOLEDB.1;Password=;Persist Security Info=True;User ID=;Initial Catalog=;Data Source=db",
       Kind::Odbc, "Driver={FreeTDS};Server=db;Database=;UID=;PWD=;ClientCharset=UTF-8;TDS_Version=7.3;"},
      {"Driver={Microsoft Access Driver (*.mdb)};DBQ=/srv/CTI002.mdb;uid=;pwd=;", Kind::Odbc,
       "Driver={Microsoft Access Driver (*.mdb)};DBQ=/srv/CTI002.mdb;uid=;pwd=;Database=/srv/CTI002.mdb;NoCreat=1;"},
  };
  for (const Case& c : cases) {
    const ConnectionTarget t = resolveConnectionString(c.text);
    EXPECT_EQ(t.kind, c.kind) << c.text;
    EXPECT_EQ(c.kind == Kind::Sqlite ? t.sqlitePath : t.odbcString, c.pathOrOdbc) << c.text;
    // Diagnostic-prefix stripping is expected exactly when the text starts with Provider=SQLOLEDB;
    // rfind at position 0 acts as a starts-with test.
    EXPECT_EQ(t.stripDiagnosticPrefixes, c.text.rfind("Provider=SQLOLEDB", 0) == 0);
  }
}

TEST(ConnectionString, DriverAndVersionAreSettings) {
  // Without explicit settings the driver is FreeTDS and the TDS version is 7.3, as the first
  // test's expected strings show.
  OdbcSettings s{"TDS", "8.0"};
  EXPECT_EQ(resolveConnectionString("Provider=SQLOLEDB.1;Data Source=h", s).odbcString,
            "Driver={TDS};Server=h;Database=;UID=;PWD=;ClientCharset=UTF-8;TDS_Version=8.0;");
}

TEST(ConnectionString, NoEngineForEmptyOrUnknown) {
  EXPECT_THROW(resolveConnectionString(""), DbError);
  EXPECT_THROW(resolveConnectionString("Provider=MSDAORA;Data Source=x"), DbError);
}

}  // namespace
}  // namespace platform::ado
