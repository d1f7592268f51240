// The database work behind the page methods (readConnectionString, execSql and DataHelper_*), in
// the component layer's values. Queries and saves run on a worker while the loop keeps pumping.
// A failure that a page method lets escape is thrown; the script object turns it into the call's error.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "host/database/sql_helper.h"
#include "platform/com/variant.h"
#include "platform/eventloop/event_loop.h"

namespace halvane {

class DataMethods {
 public:
  // connectionString gives the text readConnectionString hands to pages.
  DataMethods(SqlHelper& sql, platform::EventLoop& loop, std::function<std::string()> connectionString);

  com::Variant ReadConnectionString();
  // True, or throws the statement's error.
  com::Variant ExternalExecSql(std::string_view sql);
  // A recordset, or Null. Runs on the calling thread.
  com::Variant ExternalGetTable(std::string_view sql);
  // A recordset, Null, or (for an empty text) an empty object reference.
  com::Variant ExternalSelectSql(std::string_view sql);
  com::Variant ExternalSelect(const com::VARIANT& entity);
  // The fragment, "", or a message text.
  com::Variant ExternalSelectJson(const com::VARIANT& sql);
  // isOK: True or False, or Empty when the entity has no readable TableName. New ids go to
  // idGroup's IDGroup property.
  com::Variant ExternalInsert(const com::VARIANT& entity, const com::VARIANT& idGroup);
  com::Variant ExternalUpdate(const com::VARIANT& entity, const com::VARIANT& idGroup);
  com::Variant ExternalDelete(const com::VARIANT& entity, const com::VARIANT& idGroup);
  com::Variant ExecuteEntityAction(const com::VARIANT& entity, const com::VARIANT& idGroup, const std::string& action);
  // Closes a recordset; throws for anything else or a recordset already closed.
  void Dispose(const com::VARIANT& dataObj);

 private:
  SqlHelper& sql_;
  platform::EventLoop& loop_;
  std::function<std::string()> connectionString_;
};

}  // namespace halvane
