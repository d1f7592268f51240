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

 private:
  void exec(const char* sql);
  std::string path_;
  SqliteOptions options_;
  sqlite3* db_ = nullptr;
};

// The ADO column description a declared SQLite type stands for (name, sizes and flags aside).
ColumnInfo columnInfoForDeclaredType(std::string_view declaredType);

}  // namespace platform::ado
