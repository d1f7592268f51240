/*
 * Carries out the database work of the page methods and hands back COM variants. Queries and saves
 * build a worker from data_workers and wait for it with WaitForWorker, which pumps the loop and is
 * woken early by WakeLoop. They read the worker's result only when the wait reports Satisfied.
 * Select failures become Null, the JSON call returns the message text, and saves return Empty,
 * True or False. execSql and Dispose let their errors escape to the caller.
 */
#include "host/database/data_methods.h"

#include "host/database/data_workers.h"
#include "host/database/dispatch_entity.h"
#include "host/database/entity_commands.h"
#include "platform/ado/db_error.h"
#include "platform/ado/recordset_dispatch.h"
#include "platform/com/coercion.h"
#include "platform/com/late_binding.h"

namespace halvane {
namespace {

using Satisfied = platform::EventLoop::WaitResult;

// Wraps the row set in a recordset object and returns it as an IDispatch variant.
com::Variant recordsetOf(const RowSetPtr& rows) {
  auto recordset = platform::ado::Recordset::create(rows);
  return com::Variant(static_cast<com::IDispatch*>(recordset.get()));
}

// An object reference to nothing, distinct from Null; it stands for SelectResult's NoObject.
com::Variant nullObject() {
  com::Variant v;
  v.vt = com::VT_DISPATCH;
  v.pdispVal = nullptr;
  return v;
}

com::Variant selectResult(const SelectResult& r) {
  switch (r.kind) {
    case SelectResult::Kind::Rows: return recordsetOf(r.rows);
    case SelectResult::Kind::NoObject: return nullObject();
    case SelectResult::Kind::Null: break;
  }
  return com::Variant(com::Null);
}

}  // namespace

DataMethods::DataMethods(SqlHelper& sql, platform::EventLoop& loop, std::function<std::string()> connectionString)
    : sql_(sql), loop_(loop), connectionString_(std::move(connectionString)) {}

com::Variant DataMethods::ReadConnectionString() { return com::Variant(connectionString_()); }

com::Variant DataMethods::ExternalExecSql(std::string_view sql) {
  sql_.ExecuteSql(sql);
  return com::Variant(true);
}

com::Variant DataMethods::ExternalGetTable(std::string_view sql) {
  try {
    // A null row set and a thrown error both end as Null.
    if (RowSetPtr rows = sql_.OpenSql(sql)) return recordsetOf(rows);
  } catch (const std::exception&) {
  }
  return com::Variant(com::Null);
}

com::Variant DataMethods::ExternalSelectSql(std::string_view sql) {
  try {
    TDataSelectThread worker(sql_, std::string(sql), nullptr, WakeLoop(loop_));
    // Leaving the scope destroys the worker, which joins its thread, so the method does not return
    // until the job has ended, even when the wait was not satisfied.
    if (WaitForWorker(loop_, worker) == Satisfied::Satisfied) return selectResult(worker.Result());
  } catch (const std::exception&) {
  }
  return com::Variant(com::Null);
}

com::Variant DataMethods::ExternalSelect(const com::VARIANT& entity) {
  try {
    DispatchEntity reader(com::dispatchOf(entity));
    auto command = EntityCommands(sql_).BuildSelectCommand(reader);
    // The empty text makes the worker run the command instead.
    TDataSelectThread worker(sql_, "", std::move(command), WakeLoop(loop_));
    if (WaitForWorker(loop_, worker) == Satisfied::Satisfied) return selectResult(worker.Result());
  } catch (const std::exception&) {
  }
  return com::Variant(com::Null);
}

com::Variant DataMethods::ExternalSelectJson(const com::VARIANT& sql) {
  try {
    TDataSelectJsonThread worker(sql_, com::VarToStr(com::derefVariant(sql)), WakeLoop(loop_));
    if (WaitForWorker(loop_, worker) == Satisfied::Satisfied) return com::Variant(worker.Result());
    return com::Variant("");
  } catch (const std::exception& e) {
    // An error from converting the argument or starting the worker is returned as text, not
    // thrown.
    return com::Variant(e.what());
  }
}

com::Variant DataMethods::ExternalInsert(const com::VARIANT& entity, const com::VARIANT& idGroup) {
  return ExecuteEntityAction(entity, idGroup, "insert");
}

com::Variant DataMethods::ExternalUpdate(const com::VARIANT& entity, const com::VARIANT& idGroup) {
  return ExecuteEntityAction(entity, idGroup, "update");
}

com::Variant DataMethods::ExternalDelete(const com::VARIANT& entity, const com::VARIANT& idGroup) {
  return ExecuteEntityAction(entity, idGroup, "delete");
}

com::Variant DataMethods::ExecuteEntityAction(const com::VARIANT& entity, const com::VARIANT& idGroup,
                                              const std::string& action) {
  std::unique_ptr<Command> command;
  std::optional<ItemCommandList> items;
  std::string tableName;
  try {
    DispatchEntity reader(com::dispatchOf(entity));
    EntityCommands build(sql_);
    // BuildSaveCommand and BuildItemCommands return null or nullopt instead of throwing, so only
    // ReadText below can end the method here.
    command = build.BuildSaveCommand(reader, action);
    items = build.BuildItemCommands(reader);
    tableName = reader.ReadText("TableName");
  } catch (const std::exception&) {
    return com::Variant();  // no save was tried: isOK stays Empty
  }
  bool success = false;
  try {
    TDataExecuteThread worker(sql_, std::move(command), items ? &*items : nullptr, tableName, action,
                              WakeLoop(loop_));
    if (WaitForWorker(loop_, worker) == Satisfied::Satisfied) {
      // An idGroup without a value is written as Null.
      const com::Variant result = worker.Result() ? com::Variant(*worker.Result()) : com::Variant(com::Null);
      // IDGroup is written whenever the wait is satisfied, whether or not the save succeeded.
      com::putProperty(com::dispatchOf(idGroup), "IDGroup", result);
      success = worker.Success();
    }
  } catch (const std::exception&) {
    success = false;
  }
  return com::Variant(success);
}

void DataMethods::Dispose(const com::VARIANT& dataObj) {
  com::IDispatch* object = com::dispatchOf(dataObj);
  com::ComPtr<platform::ado::IAdoRecordset> recordset;
  // Anything that does not expose the recordset interface is refused before Close is called.
  if (object->QueryInterface(platform::ado::IAdoRecordset::kIid, recordset.putVoid()) != com::S_OK)
    throw com::ComError(com::E_NOINTERFACE, "The object is not a recordset.");
  const com::HRESULT h = recordset->Close();
  if (com::FAILED(h)) throw com::ComError(h, platform::ado::kObjectClosed);
}

}  // namespace halvane
