/*
 * Splits an ADO-style string into a map of lower-cased keys, then picks the engine. The provider
 * prefix is tried first (Jet gives a SQLite file, SQLOLEDB a built FreeTDS ODBC string), then a
 * Driver or DSN key, which passes the text on as it stands.
 */
#include "platform/ado/connection_string.h"

#include <cctype>

#include "platform/ado/db_error.h"

namespace platform::ado {
namespace {

// Trims isspace characters from both ends; an all-blank input gives an empty string.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool startsWithIgnoreCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && lower(std::string(s.substr(0, prefix.size()))) == lower(std::string(prefix));
}

// A missing key reads as empty, so an absent user id still writes "UID=;" into the built string.
std::string value(const std::map<std::string, std::string>& keys, const char* key) {
  auto it = keys.find(key);
  return it == keys.end() ? std::string() : it->second;
}

}  // namespace

std::map<std::string, std::string> parseConnectionString(std::string_view text) {
  std::map<std::string, std::string> keys;
  size_t i = 0;
  while (i < text.size()) {
    const size_t eq = text.find('=', i);
    const size_t semi = text.find(';', i);
    // A segment with no '=' before its ';' is skipped whole: in "abc;x=1" only x is kept.
    if (eq == std::string_view::npos || (semi != std::string_view::npos && semi < eq)) {
      i = semi == std::string_view::npos ? text.size() : semi + 1;
      continue;
    }
    std::string key = lower(trim(text.substr(i, eq - i)));
    size_t v = eq + 1;
    while (v < text.size() && text[v] == ' ') ++v;
    std::string val;
    // A quoted value may hold ';'. An unclosed quote runs to the end of the text, and anything
    // after the closing quote up to the next ';' is dropped: "pwd='a;b'z;y=1" gives pwd "a;b" and
    // y "1".
    if (v < text.size() && (text[v] == '"' || text[v] == '\'')) {
      const char q = text[v];
      size_t end = text.find(q, v + 1);
      if (end == std::string_view::npos) end = text.size();
      val = std::string(text.substr(v + 1, end - v - 1));
      i = text.find(';', end);
      i = i == std::string_view::npos ? text.size() : i + 1;
    } else if (v < text.size() && text[v] == '{') {  // ODBC braces: the value runs to the closing brace
      size_t end = text.find('}', v);
      if (end == std::string_view::npos) end = text.size() - 1;
      val = std::string(text.substr(v, end - v + 1));
      i = text.find(';', end);
      i = i == std::string_view::npos ? text.size() : i + 1;
    } else {
      // Here semi is either past eq or absent, so the value ends at the next ';' or at the end of
      // the text.
      const size_t end = semi == std::string_view::npos ? text.size() : semi;
      val = trim(text.substr(v, end - v));
      i = end + 1;
    }
    // The first occurrence of a key wins, and a segment with an empty key such as "=v" is dropped.
    if (!key.empty() && !keys.count(key)) keys.emplace(std::move(key), std::move(val));
  }
  return keys;
}

ConnectionTarget resolveConnectionString(std::string_view text, const OdbcSettings& settings) {
  const auto keys = parseConnectionString(text);
  const std::string provider = value(keys, "provider");
  ConnectionTarget target;
  if (startsWithIgnoreCase(provider, "Microsoft.Jet.OLEDB")) {
    target.kind = ConnectionTarget::Kind::Sqlite;
    target.sqlitePath = value(keys, "data source");
    return target;
  }
  if (startsWithIgnoreCase(provider, "SQLOLEDB")) {
    std::string server = value(keys, "data source");
    std::string port;
    // A port follows a comma in Data Source: "host,1433" gives Server=host and Port=1433.
    if (const size_t comma = server.find(','); comma != std::string::npos) {
      port = trim(server.substr(comma + 1));
      server = trim(server.substr(0, comma));
    }
    target.kind = ConnectionTarget::Kind::Odbc;
    target.stripDiagnosticPrefixes = true;
    target.odbcString = "Driver={" + settings.serverDriver + "};Server=" + server + ";";
    if (!port.empty()) target.odbcString += "Port=" + port + ";";
    target.odbcString += "Database=" + value(keys, "initial catalog") + ";UID=" + value(keys, "user id") +
                         ";PWD=" + value(keys, "password") + ";ClientCharset=UTF-8;TDS_Version=" +
                         settings.tdsVersion + ";";
    return target;
  }
  if (keys.count("driver") || keys.count("dsn")) {
    target.kind = ConnectionTarget::Kind::Odbc;
    target.odbcString = std::string(text);
    // The SQLite ODBC driver reads the file from Database= and creates a missing one unless told not to.
    if (keys.count("dbq")) {
      // Makes sure a separator comes before the appended keys: "Driver={X};DBQ=f.db" becomes
      // "Driver={X};DBQ=f.db;Database=f.db;NoCreat=1;".
      if (!target.odbcString.empty() && target.odbcString.back() != ';') target.odbcString += ';';
      target.odbcString += "Database=" + value(keys, "dbq") + ";NoCreat=1;";
      target.sqlitePath = value(keys, "dbq");
    }
    return target;
  }
  // Reached with a provider matching neither prefix, or with no provider, driver or DSN key at
  // all.
  if (provider.empty()) throw DbError("The connection string names no provider or driver.");
  throw DbError("Provider cannot be found. It may not be properly installed. (" + provider + ")");
}

}  // namespace platform::ado
