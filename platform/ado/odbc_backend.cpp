/*
 * Implements a Backend over the ODBC wide-character API, with extra handling when the driver turns
 * out to be SQLite's. open() creates the environment once and a connection handle on each connect,
 * then detects the dialect from the DBMS name. run() prepares the statement and binds every value
 * into buffers that stay alive until it executes. It then skips count-only results, describes the
 * columns (retyping them from the schema on SQLite) and fetches every row into a RowSet builder.
 * Errors pass through fail(), which throws the first diagnostic and closes the connection on a
 * dropped link so the next call reconnects.
 */
#include "platform/ado/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sqlucode.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"
#include "platform/ado/param_parser.h"
#include "platform/ado/sqlite_backend.h"
#include "platform/text/utf16.h"

namespace platform::ado {
namespace {

using platform::text::utf16ToUtf8;
using platform::text::utf8ToUtf16;

// wide() and every utf16ToUtf8 call below reinterpret SQLWCHAR buffers as char16_t, so a driver
// manager built with 32-bit wide characters would garble all text.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use 16-bit wide characters");

// The pointer is valid only while s lives, so callers keep the converted string in a local for the
// duration of the ODBC call.
const SQLWCHAR* wide(const std::u16string& s) { return reinterpret_cast<const SQLWCHAR*>(s.c_str()); }

// Reads only the first diagnostic record. On failure it clears state and returns a fixed message,
// so callers always get text to throw.
std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle, std::string& state, SQLINTEGER* nativeCode = nullptr) {
  // Five SQLSTATE characters plus the terminator.
  SQLWCHAR sqlState[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR text[1024] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, sqlState, &native, text, 1024, &length))) {
    state.clear();
    return "Unknown ODBC error.";
  }
  state = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(sqlState), 5));
  if (nativeCode) *nativeCode = native;
  // length reports the full message even when it was cut to the buffer, so it is clamped: a
  // 1500-character message gives n = 1023.
  const size_t n = std::min<size_t>(static_cast<size_t>(length), 1023);
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
}

// Drops leading bracketed tags one at a time, e.g. "[unixODBC][Driver]Bad login" becomes
// "[Driver]Bad login" and then "Bad login". An opening bracket with no closing one stops the loop.
std::string stripPrefixes(std::string message) {
  while (message.size() > 1 && message.front() == '[') {
    const size_t end = message.find(']');
    if (end == std::string::npos) break;
    message.erase(0, end + 1);
  }
  return message;
}

int32_t adoTypeOf(SQLSMALLINT sqlType) {
  switch (sqlType) {
    case SQL_INTEGER: return adInteger;
    case SQL_SMALLINT: return adSmallInt;
    case SQL_TINYINT: return adUnsignedTinyInt;
    case SQL_BIGINT: return adBigInt;
    case SQL_REAL: return adSingle;
    case SQL_FLOAT:
    case SQL_DOUBLE: return adDouble;
    case SQL_DECIMAL:
    case SQL_NUMERIC: return adNumeric;
    case SQL_TYPE_TIMESTAMP:
    case SQL_DATETIME: return adDBTimeStamp;
    case SQL_TYPE_DATE: return adDBDate;
    case SQL_TYPE_TIME: return adDBTime;
    case SQL_CHAR: return adChar;
    case SQL_VARCHAR: return adVarChar;
    case SQL_LONGVARCHAR: return adLongVarChar;
    case SQL_WCHAR: return adWChar;
    case SQL_WVARCHAR: return adVarWChar;
    case SQL_WLONGVARCHAR: return adLongVarWChar;
    case SQL_BIT: return adBoolean;
    case SQL_BINARY: return adBinary;
    case SQL_VARBINARY: return adVarBinary;
    case SQL_LONGVARBINARY: return adLongVarBinary;
    case SQL_GUID: return adGUID;
    // Any unrecognised type code lands here.
    default: return adVarWChar;  // read as text: nothing is lost
  }
}

// How run() reads a column: the C type passed to SQLGetData and the builder call used. The Sqlite
// kinds are fetched as wide text and then reparsed.
enum class Fetch {
  Integer, Boolean, Double, Timestamp, Time, Text, Binary,
  // A SQLite file: cells read as text and typed as the embedded engine types them.
  SqliteNumber, SqliteBoolean, SqliteCurrency, SqliteDate,
};

// For SQLite columns only binary types are fetched as bytes. Numeric, boolean, currency and date
// types get their own text parsing, and everything else stays text.
Fetch fetchForSqlite(int32_t adoType) {
  switch (adoType) {
    case adBoolean: return Fetch::SqliteBoolean;
    case adCurrency: return Fetch::SqliteCurrency;
    case adDate:
    case adDBDate:
    case adDBTime: return Fetch::SqliteDate;
    case adInteger:
    case adSmallInt:
    case adUnsignedTinyInt:
    case adBigInt:
    case adSingle:
    case adDouble:
    case adNumeric: return Fetch::SqliteNumber;
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: return Fetch::Binary;
    default: return Fetch::Text;
  }
}

// A SQLite cell's text as the number it was stored as, if it was one.
struct NumberText {
  bool isInteger = false;
  bool isReal = false;
  int64_t integer = 0;
  double real = 0;
};

// The whole text must parse, trying an integer first. "42" is an integer, "4.5" and "1e3" are
// reals, and "4x", " 42" and "" are neither. "99999999999999999999" overflows the integer parse
// and is read as a real.
NumberText readNumber(std::string_view text) {
  NumberText n;
  const char* end = text.data() + text.size();
  if (auto [p, ec] = std::from_chars(text.data(), end, n.integer); ec == std::errc() && p == end && !text.empty()) {
    n.isInteger = true;
  } else if (auto [q, ec2] = std::from_chars(text.data(), end, n.real); ec2 == std::errc() && q == end) {
    n.isReal = true;
  }
  return n;
}

// The type an expression column gets from the driver's guess, as the embedded engine would
// type it from its values.
ColumnInfo expressionColumn(std::string typeName) {
  for (char& c : typeName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  ColumnInfo c;
  if (typeName == "integer" || typeName == "int" || typeName == "bigint") {
    c.adoType = adInteger; c.precision = 10; c.definedSize = 4;
  } else if (typeName == "double" || typeName == "real" || typeName == "float" || typeName == "numeric") {
    c.adoType = adDouble; c.precision = 15; c.definedSize = 8;
  } else if (typeName == "blob") {
    c.adoType = adLongVarBinary; c.definedSize = 2147483647;
  } else {
    c.adoType = adVarWChar; c.definedSize = 255;
  }
  return c;
}

// An empty result, on failure or when the driver has nothing, is what describeSqliteColumns takes
// to mean an expression column. sizeof text is in bytes, which SQLColAttributeW expects.
std::string wideAttribute(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
  SQLWCHAR text[256] = {};
  SQLSMALLINT bytes = 0;
  if (!SQL_SUCCEEDED(SQLColAttributeW(stmt, column, field, text, sizeof text, &bytes, nullptr))) return {};
  return utf16ToUtf8(reinterpret_cast<const char16_t*>(text));
}

// Builds an SQL string literal by doubling quotes, e.g. O'Brien gives 'O''Brien'. queryTexts binds
// no parameters, so table names are embedded this way.
std::string quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// Chooses the fetch for non-SQLite drivers. A numeric with scale 0, such as NUMERIC(10,0), is read
// as an integer, while NUMERIC(10,2) is read as a double.
Fetch fetchFor(int32_t adoType, int32_t scale) {
  switch (adoType) {
    case adInteger:
    case adSmallInt:
    case adUnsignedTinyInt:
    case adBigInt: return Fetch::Integer;
    case adBoolean: return Fetch::Boolean;
    case adSingle:
    case adDouble: return Fetch::Double;
    case adNumeric: return scale == 0 ? Fetch::Integer : Fetch::Double;
    case adDBTimeStamp:
    case adDBDate: return Fetch::Timestamp;
    case adDBTime: return Fetch::Time;
    case adBinary:
    case adVarBinary:
    case adLongVarBinary: return Fetch::Binary;
    default: return Fetch::Text;
  }
}

// Closes the cursor and frees the handle on every exit from the scope, including when fail()
// throws.
struct StatementHandle {
  SQLHSTMT handle = SQL_NULL_HSTMT;
  ~StatementHandle() {
    if (handle) {
      SQLFreeStmt(handle, SQL_CLOSE);
      SQLFreeHandle(SQL_HANDLE_STMT, handle);
    }
  }
};

}  // namespace

// Only stores the settings; nothing connects until open() or the first run().
OdbcBackend::OdbcBackend(std::string connectionString, OdbcOptions options)
    : connectionString_(std::move(connectionString)), options_(options) {}

OdbcBackend::~OdbcBackend() {
  // The connection is freed before the environment it was allocated from.
  close();
  if (environment_) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

// Can be called repeatedly. The environment is kept, and a null connection_ makes isOpen() false
// and makes run() and beginTransaction() reconnect.
void OdbcBackend::close() {
  if (!connection_) return;
  SQLDisconnect(connection_);
  SQLFreeHandle(SQL_HANDLE_DBC, connection_);
  connection_ = nullptr;
}

// Always throws. The message comes from the first diagnostic of the failing handle.
void OdbcBackend::fail(int16_t handleType, void* handle) {
  std::string state;
  SQLINTEGER native = 0;
  // Class 08 is the SQLSTATE connection-exception class.
  std::string message = engineMessage(diagnostic(handleType, handle, state, &native));
  // A dropped link: the next statement opens the connection again.
  if (state.rfind("08", 0) == 0 && handleType != SQL_HANDLE_ENV) close();
  // The SQLite driver gives the engine's own code: another program holds the file locked.
  if (dialect_ == SqlDialect::Sqlite && (native & 0xff) == SQLITE_BUSY) throw DbBusy(message);
  throw DbError(message);
}

std::string OdbcBackend::engineMessage(std::string message) const {
  // Other drivers' messages keep their tags unless the option asks to strip them; SQLite messages
  // are always cleaned.
  if (dialect_ != SqlDialect::Sqlite) return options_.stripDiagnosticPrefixes ? stripPrefixes(std::move(message)) : message;
  // "[SQLite]near "x": syntax error (1)": the driver adds its name and the result code.
  message = stripPrefixes(std::move(message));
  // Drops a trailing " (digits)": in "syntax error (1)", the part from open is " (1)", 4
  // characters, so at least one digit is required. "error (abc)" is kept whole.
  const size_t open = message.rfind(" (");
  if (open != std::string::npos && message.back() == ')' && message.size() - open > 3 &&
      message.find_first_not_of("0123456789", open + 2) == message.size() - 1)
    message.erase(open);
  return message;
}

// Runs sql directly on the open connection, with no parameters, and returns every cell as UTF-8.
// NULL becomes an empty string. Each cell is read into a 512-character buffer, so longer values
// come back shortened.
std::vector<std::vector<std::string>> OdbcBackend::queryTexts(const std::string& sql) {
  StatementHandle stmt;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &stmt.handle))) fail(SQL_HANDLE_DBC, connection_);
  const std::u16string text = utf8ToUtf16(sql);
  if (!SQL_SUCCEEDED(SQLExecDirectW(stmt.handle, const_cast<SQLWCHAR*>(wide(text)), SQL_NTS)))
    fail(SQL_HANDLE_STMT, stmt.handle);
  SQLSMALLINT columns = 0;
  SQLNumResultCols(stmt.handle, &columns);
  std::vector<std::vector<std::string>> rows;
  // Stops at the first fetch that doesn't succeed, end of data included.
  while (SQL_SUCCEEDED(SQLFetch(stmt.handle))) {
    auto& row = rows.emplace_back();
    for (SQLSMALLINT j = 1; j <= columns; ++j) {
      SQLWCHAR value[512] = {};
      SQLLEN indicator = 0;
      SQLGetData(stmt.handle, static_cast<SQLUSMALLINT>(j), SQL_C_WCHAR, value, sizeof value, &indicator);
      row.push_back(indicator == SQL_NULL_DATA ? std::string() : utf16ToUtf8(reinterpret_cast<const char16_t*>(value)));
    }
  }
  return rows;
}

std::vector<bool> OdbcBackend::describeSqliteColumns(void* statement, std::vector<ColumnInfo>& columns) {
  struct TableColumn {
    std::string declared;
    bool primaryKey = false;
  };
  struct Table {
    std::vector<std::pair<std::string, TableColumn>> columns;
    bool hasPrimaryKeyIndex = false;
  };
  // Keyed by the table name exactly as the driver reports it.
  std::map<std::string, Table> tables;
  std::vector<bool> expressions(columns.size());
  auto* stmt = static_cast<SQLHSTMT>(statement);
  for (size_t j = 0; j < columns.size(); ++j) {
    const auto n = static_cast<SQLUSMALLINT>(j + 1);
    const std::string table = wideAttribute(stmt, n, SQL_DESC_BASE_TABLE_NAME);
    const std::string origin = wideAttribute(stmt, n, SQL_DESC_BASE_COLUMN_NAME);
    // columns[j] is replaced wholesale below, so the name is taken out first and restored at the
    // end of the iteration.
    std::string name = std::move(columns[j].name);
    if (table.empty() || origin.empty()) {
      columns[j] = expressionColumn(wideAttribute(stmt, n, SQL_DESC_TYPE_NAME));
      expressions[j] = true;
    } else {
      auto [at, added] = tables.try_emplace(table);
      if (added) {
        // Columns are name, declared type and primary-key position; any position other than "0"
        // means part of the primary key.
        for (auto& row : queryTexts("SELECT name, type, pk FROM pragma_table_info(" + quoted(table) + ")"))
          at->second.columns.push_back({row[0], {row[1], row[2] != "0"}});
        // Whether the primary key is backed by an index is passed on to isRowIdAlias.
        at->second.hasPrimaryKeyIndex =
            !queryTexts("SELECT 1 FROM pragma_index_list(" + quoted(table) + ") WHERE origin='pk'").empty();
      }
      TableColumn found;
      // Case-insensitive, and the last match wins. With no match, declared stays empty and
      // columnInfoForDeclaredType receives "".
      for (const auto& [columnName, column] : at->second.columns)
        if (equalsIgnoreCase(columnName, origin)) found = column;
      columns[j] = columnInfoForDeclaredType(found.declared);
      columns[j].isAutoIncrement = columns[j].adoType == adInteger && found.primaryKey &&
                                   isRowIdAlias(found.declared, at->second.hasPrimaryKeyIndex);
    }
    columns[j].name = std::move(name);
  }
  return expressions;
}

// Does nothing when already connected. The environment survives close(), so a reconnect reuses it.
void OdbcBackend::open() {
  if (connection_) return;
  if (!options_.databaseFile.empty()) checkDatabaseFile(options_.databaseFile);
  if (!environment_) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
      throw DbError("The ODBC driver manager could not be initialised.");
    // Requests ODBC 3 behaviour, which the SQL_TYPE_* codes and SQLSTATEs used here follow.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    environment_ = env;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  // There is no connection handle yet, so the diagnostics come from the environment.
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &dbc))) fail(SQL_HANDLE_ENV, environment_);
  // ODBC passes integer attributes as the pointer value itself.
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(options_.loginTimeoutSeconds)), 0);
  const std::u16string text = utf8ToUtf16(connectionString_);
  SQLWCHAR out[1024];
  SQLSMALLINT outLength = 0;
  // No window and NOPROMPT: a connection string missing something fails instead of asking.
  const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(wide(text)), SQL_NTS, out, 1024,
                                         &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::string state;
    // Diagnostics must be read before the handle is freed. engineMessage isn't used because the
    // dialect is not known yet.
    std::string message = diagnostic(SQL_HANDLE_DBC, dbc, state);
    if (options_.stripDiagnosticPrefixes) message = stripPrefixes(std::move(message));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw DbError(message);
  }
  connection_ = dbc;
  SQLWCHAR dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  // Reset on every connect, so a reconnect with a different driver doesn't keep the old dialect.
  dialect_ = SqlDialect::Native;
  if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) {
    const std::string name = utf16ToUtf8(reinterpret_cast<const char16_t*>(dbms));
    if (name.find("SQLite") != std::string::npos) dialect_ = SqlDialect::Sqlite;
  }
  if (dialect_ == SqlDialect::Sqlite && !options_.databaseFile.empty()) {
    // The driver opens any file; reading the schema is what tells a database from anything else.
    try {
      // The result is discarded; only whether the schema can be read matters. close() leaves the
      // backend unopened, and it is harmless if fail() already closed on a link error.
      queryTexts("PRAGMA schema_version");
    } catch (const DbError& e) {
      close();
      throw DbError(openFailureMessage(options_.databaseFile, e.what()));
    }
  }
}

// Opens lazily. Values are bound by position, value i to marker i + 1.
StatementResult OdbcBackend::run(const BoundStatement& statement) {
  if (!connection_) open();
  StatementHandle stmt;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, connection_, &stmt.handle))) fail(SQL_HANDLE_DBC, connection_);
  SQLSetStmtAttrW(stmt.handle, SQL_ATTR_QUERY_TIMEOUT,
                  reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(options_.queryTimeoutSeconds)), 0);
  const std::u16string text = utf8ToUtf16(statement.text);
  if (!SQL_SUCCEEDED(SQLPrepareW(stmt.handle, const_cast<SQLWCHAR*>(wide(text)), SQL_NTS)))
    fail(SQL_HANDLE_STMT, stmt.handle);
  SQLSMALLINT markers = 0;
  // More markers than values throws kNoValueGiven before anything is bound. If the driver can't
  // count markers, the check is skipped.
  if (SQL_SUCCEEDED(SQLNumParams(stmt.handle, &markers)) && markers > static_cast<SQLSMALLINT>(statement.values.size()))
    throw DbError(kNoValueGiven);

  // Buffers stay alive until the statement has run.
  std::vector<std::u16string> texts;
  // Reserving stops push_back from reallocating. A reallocation would move the strings,
  // invalidating data pointers already bound for earlier parameters, short strings above all.
  texts.reserve(statement.values.size());
  std::vector<SQLLEN> indicators(statement.values.size());
  std::vector<int64_t> integers(statement.values.size());
  std::vector<double> doubles(statement.values.size());
  std::vector<SQL_TIMESTAMP_STRUCT> stamps(statement.values.size());
  std::vector<unsigned char> bits(statement.values.size());
  for (size_t i = 0; i < statement.values.size(); ++i) {
    // SQLite stores dates as the embedded engine writes them, not as the driver would.
    Value asText;
    const Value* given = &statement.values[i];
    // The replacement is bound as text, so a SQLite date is stored as "yyyy-mm-dd hh:nn:ss".
    // asText may die with the iteration because the Text case copies it into texts.
    if (dialect_ == SqlDialect::Sqlite && given->kind() == ValueKind::Date) {
      asText = Value::text(formatIsoDateTime(given->asDouble()));
      given = &asText;
    }
    const Value& v = *given;
    const auto n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc = SQL_SUCCESS;
    switch (v.kind()) {
      case ValueKind::Empty:
      case ValueKind::Null:
        indicators[i] = SQL_NULL_DATA;
        // No buffer; the null indicator alone makes the value NULL.
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &indicators[i]);
        break;
      case ValueKind::Boolean:
        bits[i] = v.asBoolean() ? 1 : 0;
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &bits[i], 0, nullptr);
        break;
      case ValueKind::Integer:
        integers[i] = v.asInteger();
        // Every integer is sent as a BIGINT of up to 19 digits.
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &integers[i], 0, nullptr);
        break;
      case ValueKind::Double:
      case ValueKind::Currency:
        // Currency holds ten-thousandths in an integer, so 123450 is sent as 12.345.
        doubles[i] = v.kind() == ValueKind::Double ? v.asDouble() : static_cast<double>(v.asInteger()) / 10000.0;
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &doubles[i], 0, nullptr);
        break;
      case ValueKind::Date: {
        // Non-SQLite dates go as a timestamp to whole seconds; the fraction is 0, so milliseconds
        // are dropped.
        const CivilDateTime c = civilFromOleDate(v.asDouble());
        stamps[i] = SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(c.year), static_cast<SQLUSMALLINT>(c.month),
                                         static_cast<SQLUSMALLINT>(c.day),  static_cast<SQLUSMALLINT>(c.hour),
                                         static_cast<SQLUSMALLINT>(c.minute), static_cast<SQLUSMALLINT>(c.second), 0};
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 19, 0,
                              &stamps[i], 0, nullptr);
        break;
      }
      case ValueKind::Text: {
        texts.push_back(utf8ToUtf16(v.asText()));
        const std::u16string& t = texts.back();
        // The indicator is a byte count, so "héllo" (5 UTF-16 units) gives 10. The column size is
        // in characters, and more than 4000 selects the long type.
        indicators[i] = static_cast<SQLLEN>(t.size() * sizeof(char16_t));
        const SQLSMALLINT sqlType = t.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        // An empty string gets column size 1 with indicator 0, so it is sent as empty text, not
        // NULL.
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, t.empty() ? 1 : t.size(), 0,
                              const_cast<char16_t*>(t.data()), indicators[i], &indicators[i]);
        break;
      }
      case ValueKind::Bytes:
        // Bytes live in the Value's text storage. v is statement.values[i] here, since only dates
        // are replaced, so the pointer lasts through SQLExecute. More than 8000 bytes selects the
        // long type.
        indicators[i] = static_cast<SQLLEN>(v.asText().size());
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_BINARY,
                              v.asText().size() > 8000 ? SQL_LONGVARBINARY : SQL_VARBINARY,
                              v.asText().empty() ? 1 : v.asText().size(), 0, const_cast<char*>(v.asText().data()),
                              indicators[i], &indicators[i]);
        break;
    }
    if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
  }

  SQLRETURN rc = SQLExecute(stmt.handle);
  // SQL_NO_DATA is what ODBC returns for a searched UPDATE or DELETE that touched no rows; it
  // isn't an error.
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(SQL_HANDLE_STMT, stmt.handle);

  StatementResult result;
  // Count-only results (a batch, a procedure without NOCOUNT) come first: skip to the rows.
  SQLSMALLINT columnCount = 0;
  // For a batch such as "INSERT ...; SELECT ...", the first result has 0 columns. Its count is
  // kept and the loop moves on to the SELECT. If results run out first, the counts are all the
  // caller gets.
  for (;;) {
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.handle, &columnCount))) fail(SQL_HANDLE_STMT, stmt.handle);
    if (columnCount > 0) break;
    SQLLEN count = -1;
    // Each count-only result overwrites the last, so the one just before the rows, or the final
    // one, is reported.
    if (SQL_SUCCEEDED(SQLRowCount(stmt.handle, &count))) result.rowsAffected = count;
    rc = SQLMoreResults(stmt.handle);
    if (rc == SQL_NO_DATA) return result;
    if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
  }

  std::vector<ColumnInfo> columns(static_cast<size_t>(columnCount));
  std::vector<Fetch> fetches(static_cast<size_t>(columnCount));
  for (SQLSMALLINT j = 0; j < columnCount; ++j) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeColW(stmt.handle, static_cast<SQLUSMALLINT>(j + 1), name, 256, &nameLength,
                                       &sqlType, &size, &digits, &nullable)))
      fail(SQL_HANDLE_STMT, stmt.handle);
    ColumnInfo& c = columns[static_cast<size_t>(j)];
    c.name = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(name),
                                             std::min<size_t>(static_cast<size_t>(nameLength), 255)));
    c.adoType = adoTypeOf(sqlType);
    // Both are clamped to fit: a reported size of 4294967295 gives definedSize 2147483647 and
    // precision 255.
    c.definedSize = static_cast<int32_t>(std::min<SQLULEN>(size, 2147483647));
    c.precision = static_cast<int32_t>(std::min<SQLULEN>(size, 255));
    // The scale decides in fetchFor whether a numeric is read as an integer or a double.
    c.scale = digits;
    SQLLEN autoUnique = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt.handle, static_cast<SQLUSMALLINT>(j + 1), SQL_DESC_AUTO_UNIQUE_VALUE,
                                       nullptr, 0, nullptr, &autoUnique)))
      c.isAutoIncrement = autoUnique == SQL_TRUE;
  }
  std::vector<bool> expressions(columns.size());
  // On SQLite the driver's descriptions are replaced, so the fetch choice below must come after
  // this.
  if (dialect_ == SqlDialect::Sqlite) expressions = describeSqliteColumns(stmt.handle, columns);
  // Set during the fetch and used after it to widen expression columns.
  std::vector<bool> outside32Bits(columns.size());
  for (size_t j = 0; j < columns.size(); ++j)
    fetches[j] = dialect_ == SqlDialect::Sqlite ? fetchForSqlite(columns[j].adoType)
                                                : fetchFor(columns[j].adoType, columns[j].scale);

  RowSet::Builder builder(std::move(columns));
  // One 8192-byte chunk and one byte string are reused for every text and binary cell.
  std::vector<char> chunk(8192);
  std::string bytes;
  for (;;) {
    rc = SQLFetch(stmt.handle);
    if (rc == SQL_NO_DATA) break;
    if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
    for (SQLSMALLINT j = 0; j < columnCount; ++j) {
      const auto col = static_cast<SQLUSMALLINT>(j + 1);
      SQLLEN indicator = 0;
      switch (fetches[static_cast<size_t>(j)]) {
        case Fetch::Integer: {
          int64_t v = 0;
          rc = SQLGetData(stmt.handle, col, SQL_C_SBIGINT, &v, sizeof v, &indicator);
          if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
          indicator == SQL_NULL_DATA ? builder.appendNull(j) : builder.appendInteger(j, v);
          break;
        }
        case Fetch::Boolean: {
          unsigned char v = 0;
          rc = SQLGetData(stmt.handle, col, SQL_C_BIT, &v, sizeof v, &indicator);
          if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
          indicator == SQL_NULL_DATA ? builder.appendNull(j) : builder.appendBoolean(j, v != 0);
          break;
        }
        case Fetch::Double: {
          double v = 0;
          rc = SQLGetData(stmt.handle, col, SQL_C_DOUBLE, &v, sizeof v, &indicator);
          if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
          indicator == SQL_NULL_DATA ? builder.appendNull(j) : builder.appendDouble(j, v);
          break;
        }
        case Fetch::Timestamp: {
          SQL_TIMESTAMP_STRUCT t{};
          rc = SQLGetData(stmt.handle, col, SQL_C_TYPE_TIMESTAMP, &t, sizeof t, &indicator);
          if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
          if (indicator == SQL_NULL_DATA) {
            builder.appendNull(j);
          } else {
            // The fraction is in nanoseconds: 123456789 becomes 123 milliseconds.
            builder.appendDate(j, oleDateFromCivil({t.year, t.month, t.day, t.hour, t.minute, t.second,
                                                    static_cast<int32_t>(t.fraction / 1000000)}));
          }
          break;
        }
        case Fetch::Time: {
          SQL_TIME_STRUCT t{};
          rc = SQLGetData(stmt.handle, col, SQL_C_TYPE_TIME, &t, sizeof t, &indicator);
          if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
          if (indicator == SQL_NULL_DATA) builder.appendNull(j);
          else builder.appendDate(j, oleDateFromCivil({1899, 12, 30, t.hour, t.minute, t.second, 0}));
          break;
        }
        case Fetch::Text:
        case Fetch::Binary:
        case Fetch::SqliteNumber:
        case Fetch::SqliteBoolean:
        case Fetch::SqliteCurrency:
        case Fetch::SqliteDate: {
          const Fetch fetch = fetches[static_cast<size_t>(j)];
          const bool binary = fetch == Fetch::Binary;
          const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
          bytes.clear();
          bool isNull = false;
          for (;;) {
            // Each call returns the next piece of the cell. SQL_SUCCESS_WITH_INFO means more
            // remains, and SQL_NO_DATA means nothing is left.
            rc = SQLGetData(stmt.handle, col, cType, chunk.data(), static_cast<SQLLEN>(chunk.size()), &indicator);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
            if (indicator == SQL_NULL_DATA) {
              isNull = true;
              break;
            }
            // A full chunk keeps room for the terminating wide zero, which is not data.
            const size_t room = binary ? chunk.size() : chunk.size() - sizeof(char16_t);
            // The indicator is the bytes still left, or SQL_NO_TOTAL. For 10000 bytes of text, the
            // first call takes 8190 and returns with info; the second sees 1810, takes it and
            // returns SQL_SUCCESS.
            const size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room
                                   ? room
                                   : static_cast<size_t>(indicator);
            bytes.append(chunk.data(), got);
            if (rc == SQL_SUCCESS) break;
          }
          if (isNull) {
            builder.appendNull(j);
            break;
          }
          if (binary) {
            builder.appendBytes(j, bytes);
            break;
          }
          const std::string text = utf16ToUtf8(
              std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()), bytes.size() / sizeof(char16_t)));
          if (fetch == Fetch::Text) {
            builder.appendText(j, text);
            break;
          }
          // A text that doesn't parse as an ISO date falls through to the number parse, and then
          // to plain text.
          if (fetch == Fetch::SqliteDate) {
            if (auto d = parseIsoDateTime(text)) {
              builder.appendDate(j, *d);
              break;
            }
          }
          const NumberText number = readNumber(text);
          // A value such as "abc" stored in an INTEGER column stays text.
          if (!number.isInteger && !number.isReal) builder.appendText(j, text);  // kept as stored
          else if (fetch == Fetch::SqliteBoolean)
            builder.appendBoolean(j, number.isInteger ? number.integer != 0 : number.real != 0);
          else if (fetch == Fetch::SqliteCurrency)
            builder.appendCurrency(j, number.isInteger ? number.integer * 10000 : std::llround(number.real * 10000.0));
          else if (number.isInteger) builder.appendInteger(j, number.integer);
          else builder.appendDouble(j, number.real);
          // Marked for any column, but only expression columns use it. For example, 3000000000
          // exceeds INT32_MAX.
          if (number.isInteger && (number.integer < INT32_MIN || number.integer > INT32_MAX))
            outside32Bits[static_cast<size_t>(j)] = true;
          break;
        }
      }
    }
    builder.endRow();
  }
  // Any later results are read past and discarded; the loop ends at SQL_NO_DATA or the first
  // failure.
  while (SQL_SUCCEEDED(SQLMoreResults(stmt.handle))) {
  }
  // As the embedded engine: an expression's whole numbers beyond 32 bits make it a large integer.
  for (size_t j = 0; j < expressions.size(); ++j) {
    ColumnInfo& c = builder.column(static_cast<int32_t>(j));
    if (expressions[j] && outside32Bits[j] && c.adoType == adInteger) {
      c.adoType = adBigInt;
      c.precision = 19;
      c.definedSize = 8;
    }
  }
  // rowsAffected may already hold a count from a count-only result before the rows.
  result.rows = builder.finish();
  return result;
}

void OdbcBackend::beginTransaction() {
  // Opens lazily, like run().
  if (!connection_) open();
  // The SQLite driver's own transaction takes no lock until its first write, so a read and a
  // later write of it (a procedure that reads messages and marks them) could let another
  // program's write in between, each then waiting on the other. Take the write lock at once, as
  // the embedded engine does.
  if (dialect_ == SqlDialect::Sqlite) {
    // The statement runs through run(), so the driver's autocommit setting is left as it is.
    run(BoundStatement{"BEGIN IMMEDIATE", {}});
    return;
  }
  // In ODBC, turning autocommit off starts a transaction implicitly.
  if (!SQL_SUCCEEDED(SQLSetConnectAttrW(connection_, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    fail(SQL_HANDLE_DBC, connection_);
}

void OdbcBackend::endTransaction(int16_t completion) {
  // Unlike rollbackTransaction(), commitTransaction() throws when there is no connection.
  if (!connection_) throw DbError("The connection is not open.");
  if (dialect_ == SqlDialect::Sqlite) {
    run(BoundStatement{completion == SQL_COMMIT ? "COMMIT" : "ROLLBACK", {}});
    return;
  }
  // Autocommit is switched back on only after SQLEndTran succeeds; on failure fail() throws first.
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, connection_, completion);
  if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_DBC, connection_);
  SQLSetConnectAttrW(connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

void OdbcBackend::commitTransaction() { endTransaction(SQL_COMMIT); }

// With no connection this does nothing, so a rollback after fail() closed a dropped link doesn't
// throw again.
void OdbcBackend::rollbackTransaction() {
  if (connection_) endTransaction(SQL_ROLLBACK);
}

}  // namespace platform::ado
