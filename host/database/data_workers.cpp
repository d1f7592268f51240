/*
 * Defines the three workers' jobs, each run by an OneShotWorker that starts at construction. The
 * lambdas hold SqlHelper by reference, so it must outlive the worker. Commands are turned into
 * shared_ptr because std::function needs a copyable callable, and a lambda holding a unique_ptr
 * cannot be copied. When a job fails, select and save give their default results (Null kind,
 * failure with no idGroup), while JSON gives the error message.
 */
#include "host/database/data_workers.h"

#include "host/database/json_fragment.h"
#include "host/database/save_with_details.h"

namespace halvane {
namespace {

// Rethrows to reach the message; anything not derived from std::exception gives "Unknown error.".
std::string messageOf(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown error.";
  }
}

}  // namespace

TDataSelectThread::TDataSelectThread(SqlHelper& sql, std::string text, std::unique_ptr<Command> command,
                                     std::function<void()> notify)
    : worker_(
          [&sql, text = std::move(text), command = std::shared_ptr<Command>(std::move(command))]() mutable {
            SelectResult r;
            RowSetPtr rows;
            // A non-empty text takes precedence over a command.
            if (!text.empty()) {
              rows = sql.OpenSql(text);
            } else if (command) {
              // ExecCommand takes ownership of a unique_ptr, so the shared command's contents are
              // moved into a new one and the empty shell is dropped.
              rows = sql.ExecCommand(std::make_unique<Command>(std::move(*command)));
              command.reset();
            } else {
              r.kind = SelectResult::Kind::NoObject;
              return r;
            }
            // A null row set gives Kind::Null, not NoObject.
            r.kind = rows ? SelectResult::Kind::Rows : SelectResult::Kind::Null;
            r.rows = std::move(rows);
            return r;
          },
          [](std::exception_ptr) { return SelectResult{}; }, std::move(notify)) {}

TDataExecuteThread::TDataExecuteThread(SqlHelper& sql, std::unique_ptr<Command> command, ItemCommandList* items,
                                       std::string tableName, std::string action, std::function<void()> notify)
    : worker_(
          [&sql, command = std::shared_ptr<Command>(std::move(command)), items, tableName = std::move(tableName),
           action = std::move(action)]() mutable {
            ExecuteResult r;
            std::string idGroup;
            std::unique_ptr<Command> main;
            // A null command passes a null main statement on to SaveWithDetails.
            if (command) main = std::make_unique<Command>(std::move(*command));
            // idGroup is filled by SaveWithDetails and always assigned, so only a failed job
            // leaves the result without a value; items is not owned here.
            r.success = SaveWithDetails(sql, tableName, action, std::move(main), idGroup, items);
            r.idGroup = std::move(idGroup);
            return r;
          },
          [](std::exception_ptr) { return ExecuteResult{}; }, std::move(notify)) {}

TDataSelectJsonThread::TDataSelectJsonThread(SqlHelper& sql, std::string text, std::function<void()> notify)
    : worker_(
          [&sql, text = std::move(text)]() -> std::string {
            // An empty text gives "" without running a query.
            if (text.empty()) return "";
            return QueryToJson(sql, text);
          },
          messageOf, std::move(notify)) {}

}  // namespace halvane
