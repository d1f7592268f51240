// What the host needs of a page to talk back to it: run script in it, find the element
// under a screen point and read an element's value. Implemented by the browser views and by test fakes.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace halvane {

// A page function that is missing or failed; the host does not catch it on purpose,
// so it ends the handler that made the call.
class ScriptCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScriptPage {
public:
    virtual ~ScriptPage() = default;
    // The Script call: runs `text` in the page with `language`; throws ScriptCallError.
    virtual void execScript(const std::string& text, const std::string& language) = 0;
    // The id of the element under the screen point, or nothing when no element is there.
    virtual std::optional<std::string> elementIdAt(int32_t screenX, int32_t screenY) = 0;
    // The value of the element with this id, as text; throws ScriptCallError when the page
    // has no document or no such element.
    virtual std::string elementValue(const std::string& id) = 0;
};

}  // namespace halvane
