// A page's script object for the window logic's tests: named properties, a switch that
// refuses writes, and a log of the method calls made on it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/browser/value.h"

namespace halvane::testing {

class FakePageObject : public platform::browser::PageObject {
public:
    FakePageObject() = default;
    explicit FakePageObject(std::map<std::string, platform::browser::Value> v) : values(std::move(v)) {}

    bool callable() const override { return false; }
    platform::browser::Outcome get(const std::string& name) override {
        auto it = values.find(name);
        if (it == values.end()) return platform::browser::Outcome::of(platform::browser::Undefined{});
        return platform::browser::Outcome::of(it->second);
    }
    platform::browser::Outcome put(const std::string& name, const platform::browser::Value& value) override {
        if (refuseWrites) return platform::browser::Outcome::fail(static_cast<int32_t>(0x800A01B6), "frozen object");
        values[name] = value;
        return platform::browser::Outcome::of(platform::browser::Undefined{});
    }
    platform::browser::Outcome call(const std::string& name, const std::vector<platform::browser::Value>&) override {
        calls.push_back(name);
        return platform::browser::Outcome::of(platform::browser::Undefined{});
    }
    platform::browser::Outcome text() override { return platform::browser::Outcome::of(std::string("[object Object]")); }

    std::map<std::string, platform::browser::Value> values;
    std::vector<std::string> calls;
    bool refuseWrites = false;
};

}  // namespace halvane::testing
