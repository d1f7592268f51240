// Reads an ADO-style connection string ("key=value;...") and decides which engine serves it:
// the Jet provider opens the SQLite file at its Data Source, SQLOLEDB becomes a FreeTDS ODBC
// connection, and a "Driver={...}" string goes to the ODBC driver manager as it stands.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace platform::ado {

struct OdbcSettings {
  std::string serverDriver = "FreeTDS";  // the odbcinst.ini name used for SQL Server
  std::string tdsVersion = "7.3";
};

struct ConnectionTarget {
  enum class Kind { Sqlite, Odbc };
  Kind kind = Kind::Sqlite;
  // The database file: the embedded engine's, or the one a driver string names in DBQ=.
  std::string sqlitePath;
  std::string odbcString;
  // Translated SQL Server strings: drop the driver manager's "[vendor][driver]" prefixes
  // from messages so they read as the provider's own.
  bool stripDiagnosticPrefixes = false;
};

// Keys are case-insensitive (stored lower-case); values may be quoted with ' or ".
std::map<std::string, std::string> parseConnectionString(std::string_view text);

// Throws DbError when no engine serves the string (empty, or an unknown provider).
ConnectionTarget resolveConnectionString(std::string_view text, const OdbcSettings& settings = {});

}  // namespace platform::ado
