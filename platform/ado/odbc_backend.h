// A connection through the ODBC driver manager (unixODBC), wide API throughout: the ODBC build's
// Access string and SQL Server through FreeTDS. Results are fetched whole and the cursor closed.
#pragma once

#include <string>

#include "platform/ado/backend.h"

namespace platform::ado {

struct OdbcOptions {
  bool stripDiagnosticPrefixes = false;
  int32_t loginTimeoutSeconds = 15;
  int32_t queryTimeoutSeconds = 30;
  // The file a driver string opens, when it names one: checked before the connect and, when the
  // driver turns out to be SQLite's, read as the embedded engine reads it.
  std::string databaseFile;
};

class OdbcBackend : public Backend {
 public:
  OdbcBackend(std::string connectionString, OdbcOptions options);
  ~OdbcBackend() override;
  OdbcBackend(const OdbcBackend&) = delete;
  OdbcBackend& operator=(const OdbcBackend&) = delete;

  void open() override;
  bool isOpen() const override { return connection_ != nullptr; }
  SqlDialect dialect() const override { return dialect_; }
  StatementResult run(const BoundStatement& statement) override;
  void beginTransaction() override;
  void commitTransaction() override;
  void rollbackTransaction() override;

 private:
  // Throws DbError with the first diagnostic; a broken link leaves the backend unopened.
  [[noreturn]] void fail(int16_t handleType, void* handle);
  void endTransaction(int16_t completion);
  void close();
  // The SQLite engine's own message, without the driver's decorations.
  std::string engineMessage(std::string message) const;
  // Columns of a SQLite file: declared types and row ids as the embedded engine reports them.
  // Returns which columns are expressions, typed by their values.
  std::vector<bool> describeSqliteColumns(void* statement, std::vector<ColumnInfo>& columns);
  std::vector<std::vector<std::string>> queryTexts(const std::string& sql);

  std::string connectionString_;
  OdbcOptions options_;
  void* environment_ = nullptr;
  void* connection_ = nullptr;
  SqlDialect dialect_ = SqlDialect::Native;
};

}  // namespace platform::ado
