// The host's database entry points: the shared connection (opened on first use), running a
// statement three ways, parameter values, field-type names and the server clock.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ado/command.h"
#include "platform/ado/database.h"
#include "platform/ado/row_set.h"
#include "platform/ado/value.h"

namespace halvane {

using platform::ado::Command;
using platform::ado::RowSetPtr;
using platform::ado::Value;

class SqlHelper {
 public:
  // connectionString is asked once, when the connection is first needed.
  // localNow gives the local date-time as an automation date (a double in tests).
  SqlHelper(std::function<std::string()> connectionString, platform::ado::DatabaseOptions options = {},
            std::function<double()> localNow = nullptr, platform::ado::BackendFactory factory = nullptr);

  // The shared connection, opened on the first call; that call throws DbError when the open
  // fails, later calls return the unopened connection and each statement retries.
  platform::ado::Database& GetConnection();

  // Runs one statement (no parameter parsing); throws DbError.
  bool ExecuteSql(std::string_view sql);
  // The statement's rows, or null when anything fails or it yields no rows (after it ran).
  RowSetPtr OpenSql(std::string_view sql);
  // Runs a built command and takes it; null as OpenSql.
  RowSetPtr ExecCommand(std::unique_ptr<Command> command);
  // For the polling actions, which run on the user-interface thread and must never make it wait:
  // runs the statement only if the connection is free and no other program holds the database
  // locked; none when it could not (the tick is skipped). Otherwise its rows, null as OpenSql.
  std::optional<RowSetPtr> PollSql(std::string_view sql);

  static std::string FieldTypeName(int32_t fieldType);
  // Sets only the value; throws DbError when the command has no such parameter.
  static bool SetParamValue(Command& command, std::string_view name, Value value);
  // Also declares the field type (ordinal, 255 for none) the value's text is converted to when
  // the statement runs, so a page's date, boolean or number is stored as one.
  static bool SetParamValue(Command& command, std::string_view name, uint8_t dataType, Value value);

  // No server clock connection is ever configured: the local time.
  double GetServerDateTime() const { return LocalNow(); }
  double LocalNow() const { return localNow_(); }

 private:
  platform::ado::Database database_;
  std::function<double()> localNow_;
};

}  // namespace halvane
