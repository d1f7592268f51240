// One save from a page: the main row and its detail rows in one transaction, each inserted
// row's new id handed to the detail rows linked to its table, the new ids reported as IDGroup.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "host/database/entity_commands.h"
#include "host/database/sql_helper.h"

namespace halvane {

// True when committed. Takes the main command and the items' commands (the list stays with
// the caller). Appends "table*id*index|" to idGroup per inserted row, also for a save that
// is then rolled back. A failure to get the connection escapes (DbError).
bool SaveWithDetails(SqlHelper& sql, const std::string& tableName, const std::string& action,
                     std::unique_ptr<Command> command, std::string& idGroup, ItemCommandList* items);

}  // namespace halvane
