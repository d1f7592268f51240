// One engine connection as the layer drives it: open, run one bound statement and materialise
// its rows, transactions. Implemented over SQLite and over the ODBC driver manager.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ado/command.h"
#include "platform/ado/row_set.h"

namespace platform::ado {

struct StatementResult {
  RowSetPtr rows;             // null when the statement yields no row set
  int64_t rowsAffected = -1;  // -1 when the engine does not say
  // For a command with an insert key: one row holding the key of the row it inserted; null when
  // it inserted none or the engine cannot tell which row it was.
  RowSetPtr insertedKey;
};

// Which rewrites a text needs before the engine sees it.
enum class SqlDialect { Native, Sqlite };

class Backend {
 public:
  virtual ~Backend() = default;
  // Throws DbError with the engine's message; the backend stays usable for a later try.
  virtual void open() = 0;
  virtual bool isOpen() const = 0;
  virtual SqlDialect dialect() const = 0;
  // Runs exactly one statement with one value per positional "?"; throws DbError.
  virtual StatementResult run(const BoundStatement& statement) = 0;
  virtual void beginTransaction() = 0;
  virtual void commitTransaction() = 0;
  virtual void rollbackTransaction() = 0;
  // Whether a statement waits for another connection's lock on the database (up to the engine's
  // wait) or fails at once with DbBusy. Engines whose wait is fixed when they connect keep it.
  virtual void setLockWait(bool /*wait*/) {}
};

}  // namespace platform::ado
