// Builds the commands a page's entity object describes: the select with its parameter values,
// and for a save the main insert/update/delete and one command per detail row.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/database/entity_object.h"
#include "host/database/sql_helper.h"

namespace halvane {

// One used field while a command is built.
struct TFieldStruct {
  int32_t Index = 0;
  std::string Name;
  uint8_t DataType = 255;  // field-type ordinal, 255 for none
  int32_t Size = 8;        // carried, never applied
  platform::ado::Value Value;
};

// One detail-row command and what links it to its parent row.
struct TItemCommandStrcut {
  std::string TableName;
  int32_t Index = 0;
  std::unique_ptr<platform::ado::Command> Command;
  std::string LinkField;
  std::string LinkColumn;
  std::string LinkTable;
  std::string Action;
};

using ItemCommandList = std::vector<TItemCommandStrcut>;

class EntityCommands {
 public:
  explicit EntityCommands(SqlHelper& sql) : sql_(sql) {}

  // "" when the entity cannot be read.
  std::string BuildSelectSql(EntityObject& entity);
  // The select with as many parameter values as could be set. A failure to get the
  // connection escapes (DbError).
  std::unique_ptr<Command> BuildSelectCommand(EntityObject& entity);
  // None when anything fails, including a delete that would have no key condition.
  std::unique_ptr<Command> BuildSaveCommand(EntityObject& entity, std::string_view action);
  std::optional<ItemCommandList> BuildItemCommands(EntityObject& entity);

 private:
  SqlHelper& sql_;
};

}  // namespace halvane
