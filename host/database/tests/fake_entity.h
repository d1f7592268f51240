// A page entity object for tests: members by name; a missing member cannot be read.
#pragma once

#include <map>
#include <string>

#include "host/database/entity_object.h"

namespace halvane::testing {

class FakeEntity : public EntityObject {
 public:
  FakeEntity() = default;
  FakeEntity(std::initializer_list<std::pair<const std::string, std::string>> members) : members_(members) {}
  FakeEntity& set(const std::string& member, std::string value) {
    members_[member] = std::move(value);
    return *this;
  }
  std::string ReadText(std::string_view member) override {
    auto it = members_.find(std::string(member));
    if (it == members_.end()) throw EntityReadError("Unknown name.");
    return it->second;
  }
  // The length of a comma-joined array text, as a page array would report it.
  int32_t ReadLength(std::string_view member) override {
    const std::string text = ReadText(member);
    if (text.empty()) return 0;
    int32_t n = 1;
    for (char c : text) n += c == ',' ? 1 : 0;
    return n;
  }

 private:
  std::map<std::string, std::string> members_;
};

}  // namespace halvane::testing
