// The browser engine's context for a set of views: the web processes, the
// extension that gives pages window.external, and the bridge to them.
#pragma once

#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/browser/bridge.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace platform {
class EventLoop;
}

namespace platform::browser {

struct BrowserOptions {
    // Pages that get window.external (see OriginPolicy for the rule forms).
    std::vector<std::string> allowedOrigins;
    // The member names window.external answers to (matched case-insensitively).
    std::vector<std::string> externalMembers;
    // Where the web-process extension lives; empty: "webext" beside the program.
    std::string extensionDirectory;
};

// Forces the X11 backend and starts GTK; false when no display can be opened.
bool initToolkit();

class BrowserContext {
public:
    explicit BrowserContext(const BrowserOptions& options);
    ~BrowserContext();
    BrowserContext(const BrowserContext&) = delete;
    BrowserContext& operator=(const BrowserContext&) = delete;

    // Waits for page answers hold the loop's own tasks and timers.
    void useEventLoop(EventLoop& loop);
    Bridge& bridge() { return bridge_; }
    WebKitWebContext* webContext() const { return context_; }

    // "webext" in the folder of the running program.
    static std::string defaultExtensionDirectory();

private:
    Bridge bridge_;
    WebKitWebContext* context_ = nullptr;
    gulong messageHandler_ = 0;  // signal handler id
};

}  // namespace platform::browser
