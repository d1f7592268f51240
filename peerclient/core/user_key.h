// A user as the library identifies one: group id and name together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace tarnlink {

struct UserKey {
    int32_t group = 0;
    std::string name;
    bool operator==(const UserKey&) const = default;
};

struct UserKeyHash {
    size_t operator()(const UserKey& key) const {
        const size_t group = static_cast<uint32_t>(key.group);
        return std::hash<std::string>{}(key.name) ^ (group * 0x9E3779B97F4A7C15u);
    }
};

}  // namespace tarnlink
