/*
 * Wraps one shared Database behind the host's entry points. Each entry point calls GetConnection
 * and then uses a new session for its statement. They differ only in how a failure comes back:
 * ExecuteSql throws, OpenSql and ExecCommand return null, and PollSql returns none when the
 * connection is busy and null when the statement fails.
 */
#include "host/database/sql_helper.h"

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"

namespace halvane {

// A null factory falls back to createBackend and a null clock to oleDateNowLocal, so tests can
// inject either one.
SqlHelper::SqlHelper(std::function<std::string()> connectionString, platform::ado::DatabaseOptions options,
                     std::function<double()> localNow, platform::ado::BackendFactory factory)
    : database_(std::move(connectionString), std::move(options),
                factory ? std::move(factory) : platform::ado::BackendFactory(platform::ado::createBackend)),
      localNow_(localNow ? std::move(localNow) : std::function<double()>(platform::ado::oleDateNowLocal)) {}

// connect is called on every use; what it does after the first open is left to Database.
platform::ado::Database& SqlHelper::GetConnection() {
  database_.connect();
  return database_;
}

// Always returns true; a failure only shows as the exception from execute.
bool SqlHelper::ExecuteSql(std::string_view sql) {
  GetConnection().session().execute(sql);
  return true;
}

RowSetPtr SqlHelper::OpenSql(std::string_view sql) {
  try {
    return GetConnection().session().open(sql);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// The command is taken and destroyed when the call returns, whether it succeeds or fails.
RowSetPtr SqlHelper::ExecCommand(std::unique_ptr<Command> command) {
  try {
    if (!command) return nullptr;
    return GetConnection().session().open(*command);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Returns none when no session is free or the database is busy, so the caller skips the tick.
// Returns an empty pointer when the statement ran and failed.
std::optional<RowSetPtr> SqlHelper::PollSql(std::string_view sql) {
  try {
    std::optional<platform::ado::Session> session = GetConnection().trySession();
    if (!session) return std::nullopt;
    return session->execute(sql).rows;
  } catch (const platform::ado::DbBusy&) {
    return std::nullopt;
  } catch (const std::exception&) {
    return RowSetPtr();
  }
}

std::string SqlHelper::FieldTypeName(int32_t fieldType) {
  return std::string(platform::ado::fieldTypeName(fieldType));
}

// Always returns true; a missing parameter shows only as the throw from setParamValue.
bool SqlHelper::SetParamValue(Command& command, std::string_view name, Value value) {
  command.setParamValue(name, std::move(value));
  return true;
}

bool SqlHelper::SetParamValue(Command& command, std::string_view name, uint8_t dataType, Value value) {
  command.setParamValue(name, std::move(value), dataType);
  return true;
}

}  // namespace halvane
