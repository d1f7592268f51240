/*
 * Users are stored in a std::list for insertion order, and a map ties each group-and-name key to
 * its list iterator. List iterators stay valid as other entries are added or erased, so the map
 * never needs rebuilding. relayedOnly_ counts entries still flagged relayed-only; addRelayed,
 * confirm, remove and clear keep it in step.
 */
#include "peerclient/core/user_list.h"

#include "peerclient/wire/user_record.h"

namespace tarnlink {

namespace {
// A null name looks up as the empty name.
UserKey keyOf(int32_t groupId, const char* name) { return UserKey{groupId, name ? name : ""}; }
}  // namespace

UserList::Entries::iterator UserList::findEntry(int32_t groupId, const char* name) {
    const auto it = index_.find(keyOf(groupId, name));
    return it == index_.end() ? users_.end() : it->second;
}

UserRecord* UserList::find(int32_t groupId, const char* name) {
    const auto it = findEntry(groupId, name);
    return it == users_.end() ? nullptr : &it->record;
}

UserRecord* UserList::insert(const UserRecord& record, bool relayedOnly) {
    const auto it = users_.insert(users_.end(), Entry{record, relayedOnly});
    index_.emplace(UserKey{record.group_id, wire::nameOf(record.name)}, it);
    return &it->record;
}

UserRecord* UserList::add(const UserRecord& record) { return insert(record, false); }

UserRecord* UserList::addRelayed(const UserRecord& record) {
    // Example: with 64 relayed-only users listed this returns nullptr; one confirm or remove
    // brings the count to 63 and frees a place.
    if (relayedOnly_ >= kRelayedLimit) return nullptr;
    ++relayedOnly_;
    return insert(record, true);
}

void UserList::confirm(int32_t groupId, const char* name) {
    const auto it = findEntry(groupId, name);
    if (it == users_.end() || !it->relayedOnly) return;
    it->relayedOnly = false;
    --relayedOnly_;
}

void UserList::clear() {
    index_.clear();
    users_.clear();
    relayedOnly_ = 0;
}

bool UserList::remove(int32_t groupId, const char* name) {
    const auto it = findEntry(groupId, name);
    if (it == users_.end()) return false;
    if (it->relayedOnly) --relayedOnly_;
    // The index entry is erased first because its key is built from the record that the list erase
    // destroys.
    index_.erase(UserKey{it->record.group_id, wire::nameOf(it->record.name)});
    users_.erase(it);
    return true;
}

void UserList::forEach(const std::function<void(const UserRecord&)>& visit) const {
    for (const Entry& e : users_) visit(e.record);
}

}  // namespace tarnlink
