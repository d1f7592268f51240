#include "host/database/save_with_details.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "platform/ado/db_error.h"

namespace halvane {
namespace {

using platform::ado::Session;
using platform::ado::ValueKind;

// Runs a command; for an insert, the new id of the row it put in, from the key the session read
// back in the same transaction. None when no row was inserted, or when its key is no whole number
// (a code, a GUID): no id comes back rather than a wrong one.
std::optional<int64_t> runTakingNewId(Session& session, const Command& command) {
  const platform::ado::RowSetPtr key = session.execute(command).insertedKey;
  if (!key) return std::nullopt;
  const auto cell = key->cell(0, 0);
  switch (cell.kind) {
    case ValueKind::Integer:
    case ValueKind::Boolean: return cell.integer;
    case ValueKind::Double: {
      constexpr double kLimit = 9223372036854775808.0;  // 2^63
      if (std::trunc(cell.real) != cell.real || cell.real < -kLimit || cell.real >= kLimit) return std::nullopt;
      return static_cast<int64_t>(cell.real);
    }
    case ValueKind::Text: {
      int64_t id = 0;
      const char* end = cell.text.data() + cell.text.size();
      const auto [stop, error] = std::from_chars(cell.text.data(), end, id);
      if (error != std::errc() || stop != end) return std::nullopt;
      return id;
    }
    default: return std::nullopt;
  }
}

struct Save {
  Session& session;
  std::string& idGroup;
  ItemCommandList& items;
  std::set<const TItemCommandStrcut*> done;

  // Depth first: each parent before its children, children in list order. An item runs at
  // most once, so a loop of table names ends. Any failure ends the whole save.
  void runLinked(const std::string& parentTable, const std::string& parentAction, int64_t parentNewId) {
    int64_t levelNewId = 0;
    for (TItemCommandStrcut& item : items) {
      if (item.LinkTable != parentTable || done.count(&item)) continue;
      if (!item.Command) throw platform::ado::DbError("The detail command was already run.");
      if (parentAction == "insert") item.Command->setParamValue(item.LinkField, Value::integer(parentNewId));
      const std::optional<int64_t> id = runTakingNewId(session, *item.Command);
      done.insert(&item);
      if (item.Action == "insert" && id) {
        levelNewId = *id;
        idGroup += item.TableName + "*" + std::to_string(*id) + "*" + std::to_string(item.Index) + "|";
      }
      item.Command.reset();
      runLinked(item.TableName, item.Action, levelNewId);
    }
  }

  void runRemaining() {
    for (TItemCommandStrcut& item : items) {
      const bool indexDone = std::any_of(done.begin(), done.end(),
                                         [&](const TItemCommandStrcut* d) { return d->Index == item.Index; });
      if (indexDone) continue;
      if (!item.Command) throw platform::ado::DbError("The detail command was already run.");
      session.execute(*item.Command);
      item.Command.reset();
    }
  }
};

// A table that the linked pass reaches through more than one inserting parent row leaves open
// which new id its children get: refused before anything runs. Rows the linked pass never
// reaches (no LinkTable, or linked to a table the save does not reach) run in the remaining
// pass and are no one's parent.
bool linksAreAmbiguous(const std::string& tableName, const std::string& action, const ItemCommandList& items) {
  std::set<std::string> reached{tableName};
  std::vector<const TItemCommandStrcut*> linked;
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& item : items) {
      if (!reached.count(item.LinkTable) || std::find(linked.begin(), linked.end(), &item) != linked.end()) continue;
      linked.push_back(&item);
      reached.insert(item.TableName);
      grew = true;
    }
  }
  for (const std::string& table : reached) {
    const bool hasChildren =
        std::any_of(linked.begin(), linked.end(), [&](const TItemCommandStrcut* i) { return i->LinkTable == table; });
    if (!hasChildren) continue;
    int parents = (action == "insert" && tableName == table) ? 1 : 0;
    for (const TItemCommandStrcut* item : linked)
      if (item->TableName == table && item->Action == "insert") ++parents;
    if (parents > 1) return true;
  }
  return false;
}

}  // namespace

bool SaveWithDetails(SqlHelper& sql, const std::string& tableName, const std::string& action,
                     std::unique_ptr<Command> command, std::string& idGroup, ItemCommandList* items) {
  platform::ado::Database& db = sql.GetConnection();
  // Checked before the transaction, so nothing runs for a save that cannot complete.
  if (!command || !items) return false;
  if (linksAreAmbiguous(tableName, action, *items)) return false;

  Session session = db.session();  // the gate is held from BEGIN to COMMIT or ROLLBACK
  try {
    session.beginTrans();
    int64_t mainNewId = -1;
    if (const std::optional<int64_t> id = runTakingNewId(session, *command); id && action == "insert") {
      mainNewId = *id;
      idGroup += tableName + "*" + std::to_string(*id) + "*-1|";
    }
    command.reset();
    Save save{session, idGroup, *items, {}};
    save.runLinked(tableName, action, mainNewId);
    save.runRemaining();
    session.commitTrans();
    return true;
  } catch (const std::exception&) {
    try {
      if (session.inTransaction()) session.rollbackTrans();
    } catch (const std::exception&) {
      // The session rolls back when it ends if this failed.
    }
    return false;
  }
}

}  // namespace halvane
