#include "platform/ado/sqlite_backend.h"

#include <sqlite3.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sys/stat.h>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"
#include "platform/ado/sql_scanner.h"

namespace platform::ado {
namespace {

// How a column's stored values are read into cells.
enum class CellRule : uint8_t { Plain, Boolean, Currency, Date, Untyped };

// Per-column state kept across all rows of one result; outside32Bits is set when any integer value
// falls outside the int32 range, which makes an untyped integer column BigInt.
struct ColumnPlan {
  CellRule rule = CellRule::Plain;
  int firstType = SQLITE_NULL;  // Untyped: storage class of the first non-NULL value
  bool outside32Bits = false;
};

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "NAME(a,b)" -> NAME, a, b (a and b -1 when absent).
void splitDeclaredType(std::string_view decl, std::string& name, int32_t& a, int32_t& b) {
  // Example: "decimal (10, 2)" gives name "DECIMAL" (uppercased, blanks trimmed), a = atoi("10,
  // 2)") = 10 and b = atoi(" 2)") = 2; "TEXT" gives a = b = -1.
  a = b = -1;
  const size_t paren = decl.find('(');
  std::string head = upper(decl.substr(0, paren));
  while (!head.empty() && std::isspace(static_cast<unsigned char>(head.back()))) head.pop_back();
  size_t start = 0;
  while (start < head.size() && std::isspace(static_cast<unsigned char>(head[start]))) ++start;
  name = head.substr(start);
  if (paren == std::string_view::npos) return;
  std::string args(decl.substr(paren + 1));
  a = std::atoi(args.c_str());
  if (const size_t comma = args.find(','); comma != std::string::npos) b = std::atoi(args.c_str() + comma + 1);
}

// Only these ADO types change how stored values are read; every other type keeps its values as
// stored.
CellRule ruleFor(int32_t adoType) {
  switch (adoType) {
    case adBoolean: return CellRule::Boolean;
    case adCurrency: return CellRule::Currency;
    case adDate:
    case adDBDate:
    case adDBTime: return CellRule::Date;
    default: return CellRule::Plain;
  }
}

// Masking to the low byte reduces an extended result code to its primary code, so every busy
// variant throws DbBusy rather than DbError.
[[noreturn]] void fail(sqlite3* db) {
  if ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY) throw DbBusy(sqlite3_errmsg(db));
  throw DbError(sqlite3_errmsg(db));
}

// The signature is compared at byte offset 4 of the first 20 bytes; a shorter or unreadable file
// leaves zeros there, so it never matches.
bool isAccessFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char head[20] = {};
  in.read(head, sizeof head);
  return std::memcmp(head + 4, "Standard Jet DB", 15) == 0 || std::memcmp(head + 4, "Standard ACE DB", 15) == 0;
}

// SQLite builds an index of its own for every primary key that is not the row id.
bool hasPrimaryKeyIndex(sqlite3* db, const char* schema, const char* table) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT 1 FROM pragma_index_list(?1, ?2) WHERE origin='pk'", -1, &raw, nullptr) !=
      SQLITE_OK)
    return false;
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  // The names are bound without copying; both pointers outlive the statement, which is finalized
  // when stmt leaves scope at return.
  sqlite3_bind_text(raw, 1, table, -1, SQLITE_STATIC);
  sqlite3_bind_text(raw, 2, schema ? schema : "main", -1, SQLITE_STATIC);
  return sqlite3_step(raw) == SQLITE_ROW;
}

}  // namespace

// The comparison ignores case: "integer" with no key index is an alias, while "INT" or "BIGINT"
// never is.
bool isRowIdAlias(std::string_view declaredType, bool hasPrimaryKeyIndex) {
  return !hasPrimaryKeyIndex && upper(declaredType) == "INTEGER";
}

// The file must exist and be a regular file, so a directory gets the same "Could not find file"
// message as a missing path.
void checkDatabaseFile(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    throw DbError("Could not find file '" + path + "'.");
  if (isAccessFile(path))
    throw DbError("'" + path + "' is an Access database file; convert it to SQLite to use it.");
}

std::string openFailureMessage(const std::string& path, const std::string& engineMessage) {
  return "'" + path + "': " + engineMessage;
}

ColumnInfo columnInfoForDeclaredType(std::string_view declaredType) {
  ColumnInfo c;
  std::string name;
  int32_t a = -1, b = -1;
  splitDeclaredType(declaredType, name, a, b);
  auto is = [&](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (name == n) return true;
    return false;
  };
  // Names are first matched exactly, after uppercasing and trimming; inner blanks are kept, so
  // "DOUBLE PRECISION" matches as a whole.
  if (is({"INT", "INTEGER", "LONG"})) { c.adoType = adInteger; c.precision = 10; c.definedSize = 4; }
  else if (is({"SMALLINT"})) { c.adoType = adSmallInt; c.precision = 5; c.definedSize = 2; }
  else if (is({"TINYINT", "BYTE"})) { c.adoType = adUnsignedTinyInt; c.precision = 3; c.definedSize = 1; }
  else if (is({"BIGINT"})) { c.adoType = adBigInt; c.precision = 19; c.definedSize = 8; }
  else if (is({"BIT", "BOOLEAN", "YESNO"})) { c.adoType = adBoolean; c.definedSize = 2; }
  else if (is({"REAL", "FLOAT", "DOUBLE", "DOUBLE PRECISION"})) { c.adoType = adDouble; c.precision = 15; c.definedSize = 8; }
  else if (is({"SINGLE"})) { c.adoType = adSingle; c.precision = 7; c.definedSize = 4; }
  else if (is({"MONEY", "CURRENCY"})) { c.adoType = adCurrency; c.precision = 19; c.scale = 4; c.definedSize = 8; }
  else if (is({"DECIMAL", "NUMERIC"})) {
    c.adoType = adNumeric;
    // "DECIMAL(10,2)" gives precision 10 and scale 2; a bare "DECIMAL" gives 18 and 0.
    c.precision = a > 0 ? a : 18;
    c.scale = b > 0 ? b : 0;
    c.definedSize = 19;
  } else if (is({"DATETIME", "SMALLDATETIME", "TIMESTAMP"})) { c.adoType = adDate; c.definedSize = 8; }
  else if (is({"DATE"})) { c.adoType = adDBDate; c.definedSize = 6; }
  else if (is({"TIME"})) { c.adoType = adDBTime; c.definedSize = 6; }
  else if (is({"VARCHAR"})) { c.adoType = adVarChar; c.definedSize = a > 0 ? a : 255; }
  else if (is({"CHAR"})) { c.adoType = adChar; c.definedSize = a > 0 ? a : 1; }
  else if (is({"NVARCHAR", "TEXT"})) { c.adoType = adVarWChar; c.definedSize = a > 0 ? a : 255; }
  else if (is({"NCHAR"})) { c.adoType = adWChar; c.definedSize = a > 0 ? a : 1; }
  else if (is({"NTEXT", "MEMO", "LONGTEXT", "CLOB"})) { c.adoType = adLongVarWChar; c.definedSize = 536870910; }
  else if (is({"BINARY"})) { c.adoType = adBinary; c.definedSize = a > 0 ? a : 1; }
  else if (is({"VARBINARY"})) { c.adoType = adVarBinary; c.definedSize = a > 0 ? a : 255; }
  else if (is({"BLOB", "IMAGE"})) { c.adoType = adLongVarBinary; c.definedSize = 2147483647; }
  else if (is({"UNIQUEIDENTIFIER", "GUID"})) { c.adoType = adGUID; c.definedSize = 16; }
  else if (name.find("INT") != std::string::npos) { c.adoType = adInteger; c.precision = 10; c.definedSize = 4; }
  else if (name.find("CHAR") != std::string::npos || name.find("CLOB") != std::string::npos ||
           name.find("TEXT") != std::string::npos) { c.adoType = adVarWChar; c.definedSize = 255; }
  else if (name.empty() || name.find("BLOB") != std::string::npos) { c.adoType = adLongVarBinary; c.definedSize = 2147483647; }
  else if (name.find("REAL") != std::string::npos || name.find("FLOA") != std::string::npos ||
           name.find("DOUB") != std::string::npos) { c.adoType = adDouble; c.precision = 15; c.definedSize = 8; }
  else { c.adoType = adNumeric; c.precision = 18; c.definedSize = 19; }
  return c;
}

SqliteBackend::SqliteBackend(std::string path, SqliteOptions options)
    : path_(std::move(path)), options_(options) {}

SqliteBackend::~SqliteBackend() {
  if (db_) sqlite3_close_v2(db_);
}

void SqliteBackend::open() {
  // A second call on an open connection does nothing, which lets exec and run call open on demand.
  if (db_) return;
  checkDatabaseFile(path_);
  sqlite3* db = nullptr;
  // Never SQLITE_OPEN_CREATE: a wrong path must not silently become an empty database.
  // No engine mutex: the database gate already lets one thread at a time use the connection.
  const int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still hand back a handle that carries the message; without one, only the
    // result code can be described. The handle is closed in both cases.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw DbError(openFailureMessage(path_, msg));
  }
  // lockWait_ may already have been changed by setLockWait before the connection existed; it takes
  // effect here.
  sqlite3_busy_timeout(db, lockWait_ ? options_.busyTimeoutMs : 0);
  // Reading the schema is what tells a non-database file at open time rather than later.
  std::string setup = "PRAGMA schema_version;";
  if (options_.foreignKeys) setup += "PRAGMA foreign_keys=ON;";
  if (sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    const std::string msg = openFailureMessage(path_, sqlite3_errmsg(db));
    // The busy check and the message are read before the handle is closed, because both come from
    // the handle.
    const bool busy = (sqlite3_errcode(db) & 0xff) == SQLITE_BUSY;
    sqlite3_close_v2(db);
    if (busy) throw DbBusy(msg);
    throw DbError(msg);
  }
  // The handle is stored only after setup succeeds, so on any failure isOpen stays false and the
  // next call tries the whole open again.
  db_ = db;
}

void SqliteBackend::exec(const char* sql) {
  if (!db_) open();
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail(db_);
}

void SqliteBackend::setLockWait(bool wait) {
  // Before open only the flag changes; open applies it. When open, the timeout is reset only when
  // the setting actually changes.
  if (db_ && wait != lockWait_) sqlite3_busy_timeout(db_, wait ? options_.busyTimeoutMs : 0);
  lockWait_ = wait;
}

// IMMEDIATE takes the write lock when the transaction begins, so any wait or DbBusy happens here
// and not at a later write.
void SqliteBackend::beginTransaction() { exec("BEGIN IMMEDIATE"); }
void SqliteBackend::commitTransaction() { exec("COMMIT"); }
void SqliteBackend::rollbackTransaction() {
  // When nothing is open, or no transaction is active (autocommit is on), this does nothing.
  if (db_ && !sqlite3_get_autocommit(db_)) exec("ROLLBACK");
}

StatementResult SqliteBackend::run(const BoundStatement& statement) {
  if (!db_) open();
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  if (sqlite3_prepare_v2(db_, statement.text.c_str(), static_cast<int>(statement.text.size()), &raw, &tail) !=
      SQLITE_OK)
    fail(db_);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
  // Prepare succeeds with no statement when the text holds only blanks or comments, which is
  // reported as command text not set.
  if (!stmt) throw DbError(kCommandTextNotSet);
  // tail points just past the first statement; anything after it other than blanks and comments,
  // as in "select 1; select 2", is refused.
  if (tail) {
    const std::string_view rest(tail, static_cast<size_t>(statement.text.data() + statement.text.size() - tail));
    if (!isBlankSql(rest)) throw DbError(kSecondStatement);
  }
  const int markers = sqlite3_bind_parameter_count(raw);
  // Values are matched to markers by position; values beyond the marker count are never bound.
  if (markers > static_cast<int>(statement.values.size())) throw DbError(kNoValueGiven);
  for (int i = 0; i < markers; ++i) {
    const Value& v = statement.values[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    switch (v.kind()) {
      case ValueKind::Empty:
      case ValueKind::Null: rc = sqlite3_bind_null(raw, i + 1); break;
      case ValueKind::Boolean: rc = sqlite3_bind_int(raw, i + 1, v.asBoolean() ? 1 : 0); break;
      case ValueKind::Integer: rc = sqlite3_bind_int64(raw, i + 1, v.asInteger()); break;
      case ValueKind::Double: rc = sqlite3_bind_double(raw, i + 1, v.asDouble()); break;
      // Currency values hold amounts scaled by 10000, so 12345 is bound as 1.2345.
      case ValueKind::Currency: rc = sqlite3_bind_double(raw, i + 1, static_cast<double>(v.asInteger()) / 10000.0); break;
      case ValueKind::Date: {
        const std::string text = formatIsoDateTime(v.asDouble());
        // SQLITE_TRANSIENT makes SQLite copy the formatted date, because text is destroyed when
        // this case ends.
        rc = sqlite3_bind_text(raw, i + 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        break;
      }
      case ValueKind::Text:
        rc = sqlite3_bind_text(raw, i + 1, v.asText().data(), static_cast<int>(v.asText().size()), SQLITE_STATIC);
        break;
      case ValueKind::Bytes:
        rc = sqlite3_bind_blob(raw, i + 1, v.asText().data(), static_cast<int>(v.asText().size()), SQLITE_STATIC);
        break;
    }
    if (rc != SQLITE_OK) fail(db_);
  }

  const int columnCount = sqlite3_column_count(raw);
  StatementResult result;
  // A statement with no result columns is stepped to completion, and any rows it yields are
  // discarded.
  if (columnCount == 0) {
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(db_);
    result.rowsAffected = sqlite3_changes64(db_);
    return result;
  }

  std::vector<ColumnInfo> columns(static_cast<size_t>(columnCount));
  std::vector<ColumnPlan> plans(static_cast<size_t>(columnCount));
  for (int j = 0; j < columnCount; ++j) {
    // Expressions have no declared type, so they take the Untyped plan and are typed after
    // reading.
    const char* decl = sqlite3_column_decltype(raw, j);
    ColumnInfo& c = columns[static_cast<size_t>(j)];
    if (decl) {
      c = columnInfoForDeclaredType(decl);
      plans[static_cast<size_t>(j)].rule = ruleFor(c.adoType);
      const char* table = sqlite3_column_table_name(raw, j);
      const char* origin = sqlite3_column_origin_name(raw, j);
      const char* dbName = sqlite3_column_database_name(raw, j);
      int notNull = 0, primaryKey = 0, autoIncrement = 0;
      // Only adInteger columns with a known source table and column are checked; such a column
      // counts as auto-increment when declared AUTOINCREMENT or when it is an INTEGER primary key
      // that aliases the row id.
      if (table && origin && c.adoType == adInteger &&
          sqlite3_table_column_metadata(db_, dbName, table, origin, nullptr, nullptr, &notNull, &primaryKey,
                                        &autoIncrement) == SQLITE_OK) {
        c.isAutoIncrement =
            autoIncrement != 0 || (primaryKey != 0 && isRowIdAlias(decl, hasPrimaryKeyIndex(db_, dbName, table)));
      }
    } else {
      plans[static_cast<size_t>(j)].rule = CellRule::Untyped;
    }
    const char* name = sqlite3_column_name(raw, j);
    c.name = name ? name : "";
  }

  RowSet::Builder builder(std::move(columns));
  int rc;
  while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
    for (int j = 0; j < columnCount; ++j) {
      ColumnPlan& plan = plans[static_cast<size_t>(j)];
      const int type = sqlite3_column_type(raw, j);
      switch (type) {
        case SQLITE_NULL: builder.appendNull(j); break;
        case SQLITE_INTEGER: {
          const int64_t i = sqlite3_column_int64(raw, j);
          if (plan.rule == CellRule::Boolean) builder.appendBoolean(j, i != 0);
          else if (plan.rule == CellRule::Currency) builder.appendCurrency(j, i * 10000);
          else builder.appendInteger(j, i);
          // The range is recorded for every column but read only for Untyped ones.
          if (i < INT32_MIN || i > INT32_MAX) plan.outside32Bits = true;
          break;
        }
        case SQLITE_FLOAT: {
          const double d = sqlite3_column_double(raw, j);
          if (plan.rule == CellRule::Boolean) builder.appendBoolean(j, d != 0);
          else if (plan.rule == CellRule::Currency) builder.appendCurrency(j, std::llround(d * 10000.0));
          else builder.appendDouble(j, d);
          break;
        }
        case SQLITE_TEXT: {
          const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(raw, j));
          const std::string_view text(p, static_cast<size_t>(sqlite3_column_bytes(raw, j)));
          if (plan.rule == CellRule::Date) {
            // Unparsable text stays text: nothing read is lost.
            if (auto d = parseIsoDateTime(text)) {
              builder.appendDate(j, *d);
              break;
            }
          }
          builder.appendText(j, text);
          break;
        }
        default: {
          const auto* p = static_cast<const char*>(sqlite3_column_blob(raw, j));
          // A zero-length blob can come back as a null pointer, so an empty view is built instead.
          builder.appendBytes(j, std::string_view(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(raw, j))));
          break;
        }
      }
      // A NULL cell leaves firstType at its starting SQLITE_NULL, so it ends up holding the
      // storage class of the first non-NULL value.
      if (plan.rule == CellRule::Untyped && plan.firstType == SQLITE_NULL) plan.firstType = type;
    }
    builder.endRow();
  }
  if (rc != SQLITE_DONE) fail(db_);

  // Expression columns take their type from the values they hold.
  for (int j = 0; j < columnCount; ++j) {
    const ColumnPlan& plan = plans[static_cast<size_t>(j)];
    if (plan.rule != CellRule::Untyped) continue;
    ColumnInfo& c = builder.column(j);
    // Example: an expression column holding 1 and then 5000000000 has firstType INTEGER and
    // outside32Bits set, so it becomes adBigInt with precision 19. A column that is all NULL, or
    // whose first value is text, becomes adVarWChar of size 255.
    switch (plan.firstType) {
      case SQLITE_INTEGER:
        c.adoType = plan.outside32Bits ? adBigInt : adInteger;
        c.precision = plan.outside32Bits ? 19 : 10;
        c.definedSize = plan.outside32Bits ? 8 : 4;
        break;
      case SQLITE_FLOAT: c.adoType = adDouble; c.precision = 15; c.definedSize = 8; break;
      case SQLITE_BLOB: c.adoType = adLongVarBinary; c.definedSize = 2147483647; break;
      default: c.adoType = adVarWChar; c.definedSize = 255; break;
    }
  }
  result.rows = builder.finish();
  result.rowsAffected = sqlite3_changes64(db_);
  return result;
}

}  // namespace platform::ado
