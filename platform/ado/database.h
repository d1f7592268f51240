// The shared database: one lazily opened connection behind a gate. A Session is the exclusive
// use of it for one statement or one whole transaction, so no other thread's statement can join
// a save. Callers only ever ask for sessions, so a later change may hand each thread its own.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ado/backend.h"
#include "platform/ado/command.h"
#include "platform/ado/connection_string.h"
#include "platform/ado/sqlite_backend.h"

namespace platform::ado {

struct DatabaseOptions {
  OdbcSettings odbc;
  SqliteOptions sqlite;
  int32_t commandTimeoutSeconds = 30;
  int32_t loginTimeoutSeconds = 15;
};

using BackendFactory = std::function<std::unique_ptr<Backend>(const ConnectionTarget&, const DatabaseOptions&)>;

// SQLite for the Jet string, the ODBC driver manager otherwise.
std::unique_ptr<Backend> createBackend(const ConnectionTarget& target, const DatabaseOptions& options);

class Session;
struct ProcedureCall;

class Database {
 public:
  explicit Database(std::function<std::string()> connectionString, DatabaseOptions options = {},
                    BackendFactory factory = createBackend);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // The first call creates the connection and opens it, throwing DbError when that fails; the
  // connection then stays created but unopened. Later calls do nothing: each statement retries
  // the open itself.
  void connect();
  bool isOpen();

  // Waits for the gate. Must not be called by a thread that already holds a session.
  Session session();
  // For a thread that must never wait (the user-interface thread's polling): a session only when
  // the gate is free now, whose statements fail with DbBusy rather than wait for another
  // connection's lock on the database. None when the gate is held.
  std::optional<Session> trySession();

 private:
  friend class Session;
  Backend& ensureOpen(bool lockWait);  // gate held

  std::function<std::string()> connectionStringSource_;
  DatabaseOptions options_;
  BackendFactory factory_;
  std::mutex gate_;
  std::atomic<bool> created_{false};  // read without the gate, so that connect() never waits on it
  std::string connectionString_;
  std::unique_ptr<Backend> backend_;
};

class Session {
 public:
  Session(Session&&) = default;
  ~Session();

  // Runs one statement and materialises its rows. Throws DbError.
  StatementResult execute(const Command& command);
  // A text run as it stands: a colon is not a parameter marker.
  StatementResult execute(std::string_view sql);
  // As execute, but a statement without a row set is an error (after it has taken effect).
  RowSetPtr open(const Command& command);
  RowSetPtr open(std::string_view sql);

  void beginTrans();
  void commitTrans();
  void rollbackTrans();
  bool inTransaction() const { return inTransaction_; }

 private:
  friend class Database;
  Session(Database& db, std::unique_lock<std::mutex> lock, bool lockWait);
  Backend& backend();
  StatementResult run(Backend& backend, const BoundStatement& bound);
  StatementResult runProcedure(Backend& backend, const ProcedureCall& call);
  StatementResult runInsert(Backend& backend, const BoundStatement& bound, const InsertKey& key);
  // Runs work in a transaction of its own, or in the one already open; a failure rolls back what
  // it did.
  StatementResult inOneTransaction(const std::function<StatementResult()>& work);

  Database* db_;
  std::unique_lock<std::mutex> lock_;
  bool lockWait_;
  bool inTransaction_ = false;
};

}  // namespace platform::ado
