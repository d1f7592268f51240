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
  std::lock_guard<std::mutex> lock(gate_);
  if (created_) return;
  created_ = true;
  connectionString_ = connectionStringSource_();
  ensureOpen();
}

bool Database::isOpen() {
  std::lock_guard<std::mutex> lock(gate_);
  return backend_ && backend_->isOpen();
}

Session Database::session() { return Session(*this); }

Backend& Database::ensureOpen() {
  if (!created_) {
    created_ = true;
    connectionString_ = connectionStringSource_();
  }
  if (!backend_) backend_ = factory_(resolveConnectionString(connectionString_, options_.odbc), options_);
  if (!backend_->isOpen()) backend_->open();
  return *backend_;
}

Session::Session(Database& db) : db_(&db), lock_(db.gate_) {}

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
  Backend& backend = db_->ensureOpen();
  if (backend.dialect() != SqlDialect::Sqlite) return backend.run(bound);
  if (auto call = parseProcedureCall(bound.text)) return runProcedure(backend, *call);
  return backend.run(BoundStatement{rewriteForSqlite(bound.text), bound.values});
}

StatementResult Session::runProcedure(Backend& backend, const ProcedureCall& call) {
  StatementResult lookup;
  try {
    lookup = backend.run(BoundStatement{"SELECT BODY FROM HALVANE_PROCEDURE WHERE NAME = ? COLLATE NOCASE",
                                        {Value::text(call.name)}});
  } catch (const DbError&) {
    lookup = {};  // no procedure table: no procedures
  }
  if (!lookup.rows || lookup.rows->recordCount() == 0 || lookup.rows->cell(0, 0).kind != ValueKind::Text)
    throw DbError("Could not find stored procedure '" + call.name + "'.");
  const std::vector<std::string> statements = splitStatements(std::string(lookup.rows->cell(0, 0).text));
  // A body that reads rows and then marks them must see no other program's write in between, or
  // it marks rows it never returned; and a body that fails half-way must leave nothing behind.
  const bool ownTransaction = statements.size() > 1 && !inTransaction_;
  if (ownTransaction) beginTrans();
  StatementResult result;
  try {
    for (const std::string& statement : statements) {
      StatementResult step =
          backend.run(BoundStatement{rewriteForSqlite(expandProcedureStatement(statement, call)), {}});
      if (!result.rows && step.rows) result.rows = std::move(step.rows);
      else if (!step.rows) result.rowsAffected = step.rowsAffected;
    }
    if (ownTransaction) commitTrans();
  } catch (...) {
    if (ownTransaction && inTransaction_) {
      try {
        rollbackTrans();
      } catch (const DbError&) {
        // The session rolls back when it ends if this failed.
      }
    }
    throw;
  }
  return result;
}

RowSetPtr Session::open(const Command& command) {
  StatementResult r = execute(command);
  if (!r.rows) throw DbError(kObjectClosed);
  return r.rows;
}

RowSetPtr Session::open(std::string_view sql) { return open(Command(std::string(sql), false)); }

void Session::beginTrans() {
  db_->ensureOpen().beginTransaction();
  inTransaction_ = true;
}

void Session::commitTrans() {
  if (!inTransaction_) throw DbError("No transaction is active.");
  db_->ensureOpen().commitTransaction();
  inTransaction_ = false;
}

void Session::rollbackTrans() {
  if (!inTransaction_) throw DbError("No transaction is active.");
  db_->ensureOpen().rollbackTransaction();
  inTransaction_ = false;
}

}  // namespace platform::ado
