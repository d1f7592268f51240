// The embedded engine: a SQLite file opened read-write, never created, validated at open.
// Column types come from the declared types so results carry ADO types as the pages expect.
#pragma once

#include <string>

#include "platform/ado/backend.h"

struct sqlite3;

namespace platform::ado {

struct SqliteOptions {
  int32_t busyTimeoutMs = 15000;
  bool foreignKeys = true;
};

class SqliteBackend : public Backend {
 public:
  SqliteBackend(std::string path, SqliteOptions options);
  ~SqliteBackend() override;
  SqliteBackend(const SqliteBackend&) = delete;
  SqliteBackend& operator=(const SqliteBackend&) = delete;

  void open() override;
  bool isOpen() const override { return db_ != nullptr; }
  SqlDialect dialect() const override { return SqlDialect::Sqlite; }
  StatementResult run(const BoundStatement& statement) override;
  void beginTransaction() override;
  void commitTransaction() override;
  void rollbackTransaction() override;
  void setLockWait(bool wait) override;

 private:
  void exec(const char* sql);
  std::string path_;
  SqliteOptions options_;
  sqlite3* db_ = nullptr;
  bool lockWait_ = true;
};

// The ADO column description a declared SQLite type stands for (name, sizes and flags aside).
ColumnInfo columnInfoForDeclaredType(std::string_view declaredType);

// Whether a primary-key column is the table's row id, numbered by the engine: only the single key
// column declared exactly INTEGER, not DESC (which SQLite keeps in an index of its own). The key
// index is what tells both apart, and composite keys from it.
bool isRowIdAlias(std::string_view declaredType, bool hasPrimaryKeyIndex);

// The checks made before a file is opened as the office database, with the messages both builds
// give: a missing file, and an Access file that has to be converted first. Throws DbError.
void checkDatabaseFile(const std::string& path);

// The message for a file the engine cannot read as a database at open.
std::string openFailureMessage(const std::string& path, const std::string& engineMessage);

}  // namespace platform::ado
