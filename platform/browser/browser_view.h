// One embedded browser: a WebKit view in a GTK container, with the events the
// host windows act on and synchronous script into the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/browser/bridge.h"
#include "platform/browser/browser_context.h"

typedef struct _GtkContainer GtkContainer;
typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace platform::browser {

// A navigation the page or the user starts. A file dropped on a page that does
// not take it arrives as a navigation to the file's URL (type Other).
struct NavigationRequest {
    enum class Type { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };
    std::string url;
    Type type = Type::Other;
    bool newWindow = false;  // target=_blank and the like
};

struct PointerEvent {
    double rootX = 0, rootY = 0;      // screen coordinates
    double clientX = 0, clientY = 0;  // view coordinates
    bool press = true;                // press or release
};

enum class ProcessEnd { Crashed, OutOfMemory, TerminatedByHost };

class BrowserView final : public PageClient {
public:
    static constexpr std::chrono::milliseconds kNoTimeout{0};

    // A view with a page of its own, added to `parent`.
    BrowserView(BrowserContext& context, GtkContainer* parent);
    // A view for a page that `opener` opens with window.open (it shares the opener's process).
    BrowserView(BrowserView& opener, GtkContainer* parent);
    ~BrowserView() override;
    BrowserView(const BrowserView&) = delete;
    BrowserView& operator=(const BrowserView&) = delete;

    GtkWidget* widget() const;
    void navigate(const std::string& url);
    void reload();
    std::string uri() const;
    // Ends the page's web process (a hung page); pending requests to it fail.
    void terminateProcess();

    // Runs script in the main frame and waits for its value (a page object for
    // objects); page exceptions come back as the failure.
    Outcome runScript(const std::string& script, std::chrono::milliseconds timeout = kNoTimeout);
    // The id of the element at a point of the view (client coordinates); nullopt
    // when there is none, it has no id, or the page does not answer in time.
    std::optional<std::string> elementIdAt(double clientX, double clientY,
                                           std::chrono::milliseconds timeout);
    // The page's document, for handing to another page or reading from the host.
    Outcome documentObject(std::chrono::milliseconds timeout = kNoTimeout);
    // The origin of the document now shown (OriginPolicy::originOf) when the allow-list
    // accepts it; empty when it does not.
    std::string allowedOrigin() const;
    // Runs script as runScript does, but only in the document shown now and only when
    // the allow-list accepts it. Refused with kAccessDenied, running nothing, when it
    // does not, or when the page has moved on to another document by the time the
    // script reaches it.
    Outcome pushScript(const std::string& script, std::chrono::milliseconds timeout = kNoTimeout);
    // True once the page's process is connected to the bridge.
    bool connected() const;
    // Counts the documents the view has committed: it changes whenever the page shows
    // another document, not when a document changes its own address.
    uint64_t documentNumber() const { return committedDocuments_; }

    // Each document of an allowed origin gets a new handler from this, made at its first call.
    void setExternalFactory(std::function<std::shared_ptr<ExternalHandler>()> factory);
    // A user style sheet for the top frame of this view's documents (e.g. no scroll bars,
    // no margin), not for those of the windows they open: its rules must select under
    // kStyledRoot, the mark the view puts on the root of its own documents.
    static constexpr const char* kStyledRoot = "html[data-host-styled]";
    void setPageStyle(const std::string& css);

    // Events. All run on the loop thread, from inside the engine's handlers: they
    // must decide at once and post any page work (never call runScript inline).
    std::function<bool(const NavigationRequest&)> onNavigationRequest;  // true: cancel
    // window.open: return the view for the new page (built with the opener
    // constructor) or null to refuse; the page's window.open then gives null.
    std::function<BrowserView*(const std::string& url)> onNewWindow;
    std::function<void()> onDocumentComplete;
    // A frame's document (not the main frame's) finished loading.
    std::function<void()> onFrameComplete;
    std::function<bool(const PointerEvent&)> onRightButton;  // true: swallowed
    std::function<bool()> onContextMenu;                     // true: show the engine's menu
    std::function<void(ProcessEnd)> onProcessEnded;

    // PageClient
    uint64_t pageId() const override;
    std::string committedUri() const override { return committedUri_; }
    std::shared_ptr<ExternalHandler> externalHandler(uint64_t document) override;
    void frameLoaded() override;

private:
    friend struct ViewSignals;
    void init(GtkContainer* parent);

    BrowserContext& context_;
    WebKitWebView* view_ = nullptr;
    std::string committedUri_;
    uint64_t committedDocuments_ = 0;
    std::function<std::shared_ptr<ExternalHandler>()> factory_;
    std::shared_ptr<ExternalHandler> handler_;
    uint64_t handlerDocument_ = 0;
};

}  // namespace platform::browser
