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

// The page shows another document than the one the host meant to reach (it moved on
// while the host was at work): whatever the host was doing for that page ends quietly.
class PushRefused : public ScriptCallError {
public:
    using ScriptCallError::ScriptCallError;
};

// The host runs script only in documents that may see window.external: a document the
// allow-list refuses gets nothing from the host, not even a read of its elements.
class ScriptPage {
public:
    virtual ~ScriptPage() = default;
    // The origin of the document shown now ("scheme://host:port", or "file://" for local
    // pages) when the host may run script in it; empty when it may not.
    virtual std::string documentOrigin() const = 0;
    // A number that changes whenever the page shows another document (as the host hears of
    // it; changes of the same document's address do not count).
    virtual uint64_t documentNumber() const = 0;
    // The Script call: runs `text` in the page with `language`; throws ScriptCallError.
    // Runs nothing in a document the host may not run script in: PushRefused.
    virtual void execScript(const std::string& text, const std::string& language) = 0;
    // The id of the element under the screen point, or nothing when no element is there
    // (or the document is one the host may not run script in).
    virtual std::optional<std::string> elementIdAt(int32_t screenX, int32_t screenY) = 0;
    // The value of the element with this id, as text; throws ScriptCallError when the page
    // has no document or no such element, PushRefused when the host may not read it.
    virtual std::string elementValue(const std::string& id) = 0;
};

}  // namespace halvane
