#include "peerclient/core/user_list.h"

#include "peerclient/wire/user_record.h"

namespace tarnlink {

UserList::Entry* UserList::findEntry(int32_t groupId, const char* name) {
    const std::string wanted = name ? name : "";
    for (Entry& e : users_) {
        if (e.record.group_id == groupId && wire::nameOf(e.record.name) == wanted) return &e;
    }
    return nullptr;
}

UserRecord* UserList::find(int32_t groupId, const char* name) {
    Entry* e = findEntry(groupId, name);
    return e ? &e->record : nullptr;
}

UserRecord* UserList::add(const UserRecord& record) {
    users_.push_back({record, false});
    return &users_.back().record;
}

UserRecord* UserList::addRelayed(const UserRecord& record) {
    if (relayedOnly_ >= kRelayedLimit) return nullptr;
    ++relayedOnly_;
    users_.push_back({record, true});
    return &users_.back().record;
}

void UserList::confirm(int32_t groupId, const char* name) {
    Entry* e = findEntry(groupId, name);
    if (!e || !e->relayedOnly) return;
    e->relayedOnly = false;
    --relayedOnly_;
}

void UserList::clear() {
    users_.clear();
    relayedOnly_ = 0;
}

bool UserList::remove(int32_t groupId, const char* name) {
    Entry* e = findEntry(groupId, name);
    if (!e) return false;
    if (e->relayedOnly) --relayedOnly_;
    users_.erase(users_.begin() + (e - users_.data()));
    return true;
}

}  // namespace tarnlink
