// Values that cross between a page's script and the host: the JS kinds a page
// can hand over, page objects reached by handle, and host objects the page reaches.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace platform::browser {

class PageObject;
class HostObject;

struct Undefined {
    bool operator==(const Undefined&) const = default;
};
struct Null {
    bool operator==(const Null&) const = default;
};
// A JS Date as its time value (milliseconds since the epoch, UTC).
struct Date {
    double ms = 0;
    bool operator==(const Date&) const = default;
};

using PageObjectPtr = std::shared_ptr<PageObject>;
using HostObjectPtr = std::shared_ptr<HostObject>;
// int32_t is a JS number that is an int32 (not -0); every other number is a double.
using Value = std::variant<Undefined, Null, bool, int32_t, double, std::string, Date,
                           PageObjectPtr, HostObjectPtr>;

// HRESULT-style failure codes the bridge itself produces.
namespace hresult {
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);          // E_FAIL
inline constexpr int32_t kAbort = static_cast<int32_t>(0x80004004);         // E_ABORT
inline constexpr int32_t kAccessDenied = static_cast<int32_t>(0x80070005);  // E_ACCESSDENIED
inline constexpr int32_t kUnknownName = static_cast<int32_t>(0x80020006);   // DISP_E_UNKNOWNNAME
inline constexpr int32_t kException = static_cast<int32_t>(0x80020009);     // DISP_E_EXCEPTION
inline constexpr int32_t kTypeMismatch = static_cast<int32_t>(0x80020005);  // DISP_E_TYPEMISMATCH
inline constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108);  // RPC_E_DISCONNECTED
inline constexpr int32_t kTimeout = static_cast<int32_t>(0x8001011F);       // RPC_E_TIMEOUT
}  // namespace hresult

// A failure as a page sees it: e.number and e.description.
struct ScriptError {
    int32_t number = hresult::kFail;
    std::string description;
};

// The result of anything the bridge does: a value or a failure.
struct Outcome {
    Value value;
    std::optional<ScriptError> error;

    static Outcome of(Value v) { return Outcome{std::move(v), std::nullopt}; }
    static Outcome fail(int32_t number, std::string description) {
        return Outcome{Undefined{}, ScriptError{number, std::move(description)}};
    }
    bool ok() const { return !error.has_value(); }
};

// An object of the host handed to a page; the page reaches it through a proxy.
// Names are as the page wrote them; "" is the default member (rs("X"), Fields(0)).
class HostObject {
public:
    enum class Member { None, Property, Method };
    virtual ~HostObject() = default;
    virtual Member member(const std::string& name) = 0;
    virtual Outcome get(const std::string& name) = 0;
    virtual Outcome put(const std::string& name, const Value& value) = 0;
    virtual Outcome call(const std::string& name, const std::vector<Value>& args) = 0;
};

// A page's object held by the host. Each access is a synchronous request to the
// page's process; it fails cleanly once the page's process is gone.
class PageObject {
public:
    virtual ~PageObject() = default;
    virtual bool callable() const = 0;
    virtual Outcome get(const std::string& name) = 0;
    virtual Outcome put(const std::string& name, const Value& value) = 0;
    // Calls method `name` on the object, or the object itself when `name` is empty.
    virtual Outcome call(const std::string& name, const std::vector<Value>& args) = 0;
    // String(object), the page's own text for it.
    virtual Outcome text() = 0;
    // The primitive the page's own conversions start from (an array: its items
    // joined by commas; a Number object: its number). What a host reads as the
    // object's default value.
    virtual Outcome primitive() { return text(); }
};

}  // namespace platform::browser
