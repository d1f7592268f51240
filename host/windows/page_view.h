// A window's embedded browser as the window logic sees it: navigation, page styling,
// the script object for each document, and the events the logic decides on at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/script/script_page.h"
#include "platform/browser/external_handler.h"

namespace halvane {

enum class NavigationKind { LinkClicked, FormSubmitted, BackForward, Reload, Other };

struct RightButtonEvent {
    int32_t screenX = 0, screenY = 0;
    bool press = true;
};

class PageView : public ScriptPage {
public:
    // Handlers run inside the engine's own callbacks: they decide at once and post any
    // page work; none of them may call into the page inline.
    struct Events {
        std::function<bool(const std::string& url, NavigationKind kind)> beforeNavigate;  // true: cancel
        std::function<PageView*()> newWindow;                                             // null: refused
        std::function<void()> documentComplete;
        std::function<bool(const RightButtonEvent&)> rightButton;  // true: swallowed
        // The page's web process ended (it crashed, ran out of memory or was killed): the
        // view is blank and its documents are gone. `why` says how, for people.
        std::function<void(const std::string& why)> processEnded;
    };
    using ExternalFactory = std::function<std::shared_ptr<platform::browser::ExternalHandler>()>;

    virtual void setEvents(Events events) = 0;
    // Each document of an allowed origin gets a new script object from this.
    virtual void setExternalFactory(ExternalFactory factory) = 0;
    virtual void navigate(const std::string& url) = 0;
    // Loads the document the page shows (or last showed) again; before any came, the
    // address last given to navigate.
    virtual void reload() = 0;
    // No scroll bars, no border, no margin on the page body.
    virtual void setPageStyled(bool styled) = 0;
    // The page's document as a page object, or the failure.
    virtual platform::browser::Outcome documentObject() = 0;
};

}  // namespace halvane
