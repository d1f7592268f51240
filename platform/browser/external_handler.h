// What answers a page's window.external calls on the host side: one object per
// document, created by the view's factory when a document of an allowed origin commits.
#pragma once

#include <string>
#include <vector>

#include "platform/browser/value.h"

namespace platform::browser {

class ExternalHandler {
public:
    virtual ~ExternalHandler() = default;
    // `name` is the member as the page spelled it (case-insensitive matching is
    // the handler's job); the page waits synchronously for the outcome.
    virtual Outcome invoke(const std::string& name, const std::vector<Value>& args) = 0;
};

}  // namespace platform::browser
