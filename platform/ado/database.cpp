#include "platform/ado/database.h"

#include "platform/ado/db_error.h"
#include "platform/ado/odbc_backend.h"
#include "platform/ado/sql_dialect.h"
#include "platform/ado/sql_scanner.h"

namespace platform::ado {

std::unique_ptr<Backend> createBackend(const ConnectionTarget& target, const DatabaseOptions& options) {
  if (target.kind == ConnectionTarget::Kind::Sqlite)
    return std::make_unique<SqliteBackend>(target.sqlitePath, options.sqlite);
  OdbcOptions odbc;
  odbc.stripDiagnosticPrefixes = target.stripDiagnosticPrefixes;
  odbc.loginTimeoutSeconds = options.loginTimeoutSeconds;
  odbc.queryTimeoutSeconds = options.commandTimeoutSeconds;
  std::string text = target.odbcString;
  if (!target.sqlitePath.empty()) {
    // A file through the SQLite driver behaves as the embedded engine: same lock wait, same
    // foreign keys, same checks and messages at open.
    odbc.databaseFile = target.sqlitePath;
    text += "Timeout=" + std::to_string(options.sqlite.busyTimeoutMs) + ";FKSupport=" +
            (options.sqlite.foreignKeys ? "1" : "0") + ";";
  }
  return std::make_unique<OdbcBackend>(std::move(text), odbc);
}

Database::Database(std::function<std::string()> connectionString, DatabaseOptions options, BackendFactory factory)
    : connectionStringSource_(std::move(connectionString)), options_(std::move(options)), factory_(std::move(factory)) {}

void Database::connect() {
  if (created_) return;
  std::lock_guard<std::mutex> lock(gate_);
  if (created_) return;
  created_ = true;
  connectionString_ = connectionStringSource_();
  ensureOpen(true);
}

bool Database::isOpen() {
  std::lock_guard<std::mutex> lock(gate_);
  return backend_ && backend_->isOpen();
}

Session Database::session() { return Session(*this, std::unique_lock<std::mutex>(gate_), true); }

std::optional<Session> Database::trySession() {
  std::unique_lock<std::mutex> lock(gate_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return Session(*this, std::move(lock), false);
}

Backend& Database::ensureOpen(bool lockWait) {
  if (!created_) {
    connectionString_ = connectionStringSource_();
    created_ = true;
  }
  if (!backend_) backend_ = factory_(resolveConnectionString(connectionString_, options_.odbc), options_);
  backend_->setLockWait(lockWait);
  if (!backend_->isOpen()) backend_->open();
  return *backend_;
}

Session::Session(Database& db, std::unique_lock<std::mutex> lock, bool lockWait)
    : db_(&db), lock_(std::move(lock)), lockWait_(lockWait) {}

Backend& Session::backend() { return db_->ensureOpen(lockWait_); }

Session::~Session() {
  if (!inTransaction_ || !lock_.owns_lock()) return;
  // A session that ends inside a transaction never commits half a save.
  try {
    db_->backend_->rollbackTransaction();
  } catch (const DbError&) {
  }
}

StatementResult Session::execute(std::string_view sql) { return execute(Command(std::string(sql), false)); }

StatementResult Session::execute(const Command& command) {
  if (isBlankSql(command.text())) throw DbError(kCommandTextNotSet);
  const BoundStatement bound = command.bind();
  Backend& backend = this->backend();
  if (const auto& key = command.insertKey()) return runInsert(backend, bound, *key);
  return run(backend, bound);
}

StatementResult Session::run(Backend& backend, const BoundStatement& bound) {
  if (backend.dialect() != SqlDialect::Sqlite) return backend.run(bound);
  if (auto call = parseProcedureCall(bound.text)) return runProcedure(backend, *call);
  return backend.run(BoundStatement{rewriteForSqlite(bound.text), bound.values});
}

StatementResult Session::inOneTransaction(const std::function<StatementResult()>& work) {
  if (inTransaction_) return work();
  beginTrans();
  try {
    StatementResult result = work();
    commitTrans();
    return result;
  } catch (...) {
    try {
      if (inTransaction_) rollbackTrans();
    } catch (const DbError&) {
      // The session rolls back when it ends if this failed.
    }
    throw;
  }
}

StatementResult Session::runProcedure(Backend& backend, const ProcedureCall& call) {
  StatementResult lookup;
  try {
    lookup = backend.run(BoundStatement{"SELECT BODY FROM HALVANE_PROCEDURE WHERE NAME = ? COLLATE NOCASE",
                                        {Value::text(call.name)}});
  } catch (const DbBusy&) {
    throw;
  } catch (const DbError&) {
    lookup = {};  // no procedure table: no procedures
  }
  if (!lookup.rows || lookup.rows->recordCount() == 0 || lookup.rows->cell(0, 0).kind != ValueKind::Text)
    throw DbError("Could not find stored procedure '" + call.name + "'.");
  const std::vector<std::string> statements = splitStatements(std::string(lookup.rows->cell(0, 0).text));
  auto runBody = [&] {
    StatementResult result;
    for (const std::string& statement : statements) {
      StatementResult step =
          backend.run(BoundStatement{rewriteForSqlite(expandProcedureStatement(statement, call)), {}});
      if (!result.rows && step.rows) result.rows = std::move(step.rows);
      else if (!step.rows) result.rowsAffected = step.rowsAffected;
    }
    return result;
  };
  // A body that reads rows and then marks them must see no other program's write in between, or
  // it marks rows it never returned; and a body that fails half-way must leave nothing behind.
  return statements.size() > 1 ? inOneTransaction(runBody) : runBody();
}

StatementResult Session::runInsert(Backend& backend, const BoundStatement& bound, const InsertKey& key) {
  // The key is read in the insert's own transaction, before any other statement can run here.
  return inOneTransaction([&] {
    StatementResult result = run(backend, bound);
    // An insert that put in no row leaves the engine's last id at an earlier row's: no key then.
    if (result.rowsAffected == 0) return result;
    auto keep = [&](RowSetPtr rows) {
      if (rows && rows->recordCount() > 0 && rows->columnCount() > 0 && !rows->cell(0, 0).isNull())
        result.insertedKey = std::move(rows);
    };
    if (backend.dialect() != SqlDialect::Sqlite) {
      keep(backend.run(BoundStatement{"SELECT @@IDENTITY", {}}).rows);
      return result;
    }
    // On SQLite the last id is the row id, which is the key only for an INTEGER PRIMARY KEY: the
    // key column is read through it. Where the table has no such column, the row id itself, as the
    // last id always gave it. A table without row ids has none to read, so no key.
    auto read = [&](const std::string& column) {
      try {
        keep(backend.run(BoundStatement{"SELECT " + column + " FROM " + key.table + " WHERE rowid = last_insert_rowid()", {}})
                 .rows);
        return true;
      } catch (const DbError&) {
        return false;  // no such column, or no row ids
      }
    };
    if (key.keyColumn.empty() || !read("[" + key.keyColumn + "]")) read("rowid");
    return result;
  });
}

RowSetPtr Session::open(const Command& command) {
  StatementResult r = execute(command);
  if (!r.rows) throw DbError(kObjectClosed);
  return r.rows;
}

RowSetPtr Session::open(std::string_view sql) { return open(Command(std::string(sql), false)); }

void Session::beginTrans() {
  backend().beginTransaction();
  inTransaction_ = true;
}

void Session::commitTrans() {
  if (!inTransaction_) throw DbError("No transaction is active.");
  backend().commitTransaction();
  inTransaction_ = false;
}

void Session::rollbackTrans() {
  if (!inTransaction_) throw DbError("No transaction is active.");
  backend().rollbackTransaction();
  inTransaction_ = false;
}

}  // namespace platform::ado
