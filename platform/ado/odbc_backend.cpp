#include "platform/ado/odbc_backend.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"
#include "platform/text/utf16.h"

namespace platform::ado {
namespace {

using platform::text::utf16ToUtf8;
using platform::text::utf8ToUtf16;

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager must use 16-bit wide characters");

const SQLWCHAR* wide(const std::u16string& s) { return reinterpret_cast<const SQLWCHAR*>(s.c_str()); }

std::string diagnostic(SQLSMALLINT type, SQLHANDLE handle, std::string& state) {
  SQLWCHAR sqlState[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR text[1024] = {};
  SQLSMALLINT length = 0;
  if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, sqlState, &native, text, 1024, &length))) {
    state.clear();
    return "Unknown ODBC error.";
  }
  state = utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(sqlState), 5));
  const size_t n = std::min<size_t>(static_cast<size_t>(length), 1023);
  return utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text), n));
}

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
    default: return adVarWChar;  // read as text: nothing is lost
  }
}

enum class Fetch { Integer, Boolean, Double, Timestamp, Time, Text, Binary };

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

OdbcBackend::OdbcBackend(std::string connectionString, OdbcOptions options)
    : connectionString_(std::move(connectionString)), options_(options) {}

OdbcBackend::~OdbcBackend() {
  close();
  if (environment_) SQLFreeHandle(SQL_HANDLE_ENV, environment_);
}

void OdbcBackend::close() {
  if (!connection_) return;
  SQLDisconnect(connection_);
  SQLFreeHandle(SQL_HANDLE_DBC, connection_);
  connection_ = nullptr;
}

void OdbcBackend::fail(int16_t handleType, void* handle) {
  std::string state;
  std::string message = diagnostic(handleType, handle, state);
  if (options_.stripDiagnosticPrefixes) message = stripPrefixes(std::move(message));
  // A dropped link: the next statement opens the connection again.
  if (state.rfind("08", 0) == 0 && handleType != SQL_HANDLE_ENV) close();
  throw DbError(message);
}

void OdbcBackend::open() {
  if (connection_) return;
  if (!environment_) {
    SQLHENV env = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
      throw DbError("The ODBC driver manager could not be initialised.");
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    environment_ = env;
  }
  SQLHDBC dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, environment_, &dbc))) fail(SQL_HANDLE_ENV, environment_);
  SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(options_.loginTimeoutSeconds)), 0);
  const std::u16string text = utf8ToUtf16(connectionString_);
  SQLWCHAR out[1024];
  SQLSMALLINT outLength = 0;
  const SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, const_cast<SQLWCHAR*>(wide(text)), SQL_NTS, out, 1024,
                                         &outLength, SQL_DRIVER_NOPROMPT);
  if (!SQL_SUCCEEDED(rc)) {
    std::string state;
    std::string message = diagnostic(SQL_HANDLE_DBC, dbc, state);
    if (options_.stripDiagnosticPrefixes) message = stripPrefixes(std::move(message));
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    throw DbError(message);
  }
  connection_ = dbc;
  SQLWCHAR dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  dialect_ = SqlDialect::Native;
  if (SQL_SUCCEEDED(SQLGetInfoW(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) {
    const std::string name = utf16ToUtf8(reinterpret_cast<const char16_t*>(dbms));
    if (name.find("SQLite") != std::string::npos) dialect_ = SqlDialect::Sqlite;
  }
}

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
  if (SQL_SUCCEEDED(SQLNumParams(stmt.handle, &markers)) && markers > static_cast<SQLSMALLINT>(statement.values.size()))
    throw DbError(kNoValueGiven);

  // Buffers stay alive until the statement has run.
  std::vector<std::u16string> texts;
  texts.reserve(statement.values.size());
  std::vector<SQLLEN> indicators(statement.values.size());
  std::vector<int64_t> integers(statement.values.size());
  std::vector<double> doubles(statement.values.size());
  std::vector<SQL_TIMESTAMP_STRUCT> stamps(statement.values.size());
  std::vector<unsigned char> bits(statement.values.size());
  for (size_t i = 0; i < statement.values.size(); ++i) {
    const Value& v = statement.values[i];
    const auto n = static_cast<SQLUSMALLINT>(i + 1);
    SQLRETURN rc = SQL_SUCCESS;
    switch (v.kind()) {
      case ValueKind::Empty:
      case ValueKind::Null:
        indicators[i] = SQL_NULL_DATA;
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1, 0, nullptr, 0, &indicators[i]);
        break;
      case ValueKind::Boolean:
        bits[i] = v.asBoolean() ? 1 : 0;
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_BIT, SQL_BIT, 1, 0, &bits[i], 0, nullptr);
        break;
      case ValueKind::Integer:
        integers[i] = v.asInteger();
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 19, 0, &integers[i], 0, nullptr);
        break;
      case ValueKind::Double:
      case ValueKind::Currency:
        doubles[i] = v.kind() == ValueKind::Double ? v.asDouble() : static_cast<double>(v.asInteger()) / 10000.0;
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &doubles[i], 0, nullptr);
        break;
      case ValueKind::Date: {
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
        indicators[i] = static_cast<SQLLEN>(t.size() * sizeof(char16_t));
        const SQLSMALLINT sqlType = t.size() > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
        rc = SQLBindParameter(stmt.handle, n, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType, t.empty() ? 1 : t.size(), 0,
                              const_cast<char16_t*>(t.data()), indicators[i], &indicators[i]);
        break;
      }
      case ValueKind::Bytes:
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
  if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) fail(SQL_HANDLE_STMT, stmt.handle);

  StatementResult result;
  // Count-only results (a batch, a procedure without NOCOUNT) come first: skip to the rows.
  SQLSMALLINT columnCount = 0;
  for (;;) {
    if (!SQL_SUCCEEDED(SQLNumResultCols(stmt.handle, &columnCount))) fail(SQL_HANDLE_STMT, stmt.handle);
    if (columnCount > 0) break;
    SQLLEN count = -1;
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
    c.definedSize = static_cast<int32_t>(std::min<SQLULEN>(size, 2147483647));
    c.precision = static_cast<int32_t>(std::min<SQLULEN>(size, 255));
    c.scale = digits;
    SQLLEN autoUnique = 0;
    if (SQL_SUCCEEDED(SQLColAttributeW(stmt.handle, static_cast<SQLUSMALLINT>(j + 1), SQL_DESC_AUTO_UNIQUE_VALUE,
                                       nullptr, 0, nullptr, &autoUnique)))
      c.isAutoIncrement = autoUnique == SQL_TRUE;
    fetches[static_cast<size_t>(j)] = fetchFor(c.adoType, c.scale);
  }

  RowSet::Builder builder(std::move(columns));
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
        case Fetch::Binary: {
          const bool binary = fetches[static_cast<size_t>(j)] == Fetch::Binary;
          const SQLSMALLINT cType = binary ? SQL_C_BINARY : SQL_C_WCHAR;
          bytes.clear();
          bool isNull = false;
          for (;;) {
            rc = SQLGetData(stmt.handle, col, cType, chunk.data(), static_cast<SQLLEN>(chunk.size()), &indicator);
            if (rc == SQL_NO_DATA) break;
            if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_STMT, stmt.handle);
            if (indicator == SQL_NULL_DATA) {
              isNull = true;
              break;
            }
            // A full chunk keeps room for the terminating wide zero, which is not data.
            const size_t room = binary ? chunk.size() : chunk.size() - sizeof(char16_t);
            const size_t got = indicator == SQL_NO_TOTAL || static_cast<size_t>(indicator) > room
                                   ? room
                                   : static_cast<size_t>(indicator);
            bytes.append(chunk.data(), got);
            if (rc == SQL_SUCCESS) break;
          }
          if (isNull) builder.appendNull(j);
          else if (binary) builder.appendBytes(j, bytes);
          else
            builder.appendText(j, utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(bytes.data()),
                                                                  bytes.size() / sizeof(char16_t))));
          break;
        }
      }
    }
    builder.endRow();
  }
  while (SQL_SUCCEEDED(SQLMoreResults(stmt.handle))) {
  }
  result.rows = builder.finish();
  return result;
}

void OdbcBackend::beginTransaction() {
  if (!connection_) open();
  if (!SQL_SUCCEEDED(SQLSetConnectAttrW(connection_, SQL_ATTR_AUTOCOMMIT,
                                        reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
    fail(SQL_HANDLE_DBC, connection_);
}

void OdbcBackend::endTransaction(int16_t completion) {
  if (!connection_) throw DbError("The connection is not open.");
  const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, connection_, completion);
  if (!SQL_SUCCEEDED(rc)) fail(SQL_HANDLE_DBC, connection_);
  SQLSetConnectAttrW(connection_, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
}

void OdbcBackend::commitTransaction() { endTransaction(SQL_COMMIT); }

void OdbcBackend::rollbackTransaction() {
  if (connection_) endTransaction(SQL_ROLLBACK);
}

}  // namespace platform::ado
