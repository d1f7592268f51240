// The UI side of the page bridge: the channels to web processes, which page is
// served by which channel, and the exclusive waits for a page's answer.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/browser/external_handler.h"
#include "platform/browser/origin_policy.h"
#include "platform/browser/value.h"

namespace platform::browser {

class Channel;

// A page as the bridge sees it (the browser view implements it).
class PageClient {
public:
    virtual ~PageClient() = default;
    // The id WebKit gives the page in its current web process.
    virtual uint64_t pageId() const = 0;
    // The URL of the document now shown (committed, not a pending navigation).
    virtual std::string committedUri() const = 0;
    // The script object of the page's main document numbered `document` (a new
    // number means a new document, which gets a new object); null for none.
    virtual std::shared_ptr<ExternalHandler> externalHandler(uint64_t document) = 0;
    // A frame of the page (not its main frame) finished loading a document.
    virtual void frameLoaded() {}
};

class Bridge {
public:
    // Runs the loop until done() holds: WebKit's own sources must keep running,
    // the host's timers and posted tasks are held. The default iterates GLib's
    // default context.
    using ExclusiveWait = std::function<void(const std::function<bool()>& done)>;

    explicit Bridge(OriginPolicy policy);
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    const OriginPolicy& policy() const { return policy_; }
    void setExclusiveWait(ExclusiveWait wait);

    // A web process's end of a new channel (ownership of fd passes) and the channel's token,
    // by which that process's pages announce themselves.
    void attach(int fd, std::string token);
    void addPage(PageClient* page);
    void removePage(PageClient* page);
    bool connected(const PageClient& page) const;
    // The engine says the page's web process has ended: its channel ends now, whatever
    // of it is still unread, so requests waiting on it fail at once and a process that
    // loads the page again may announce it.
    void processEnded(const PageClient& page);

    // Runs script in the page's main frame and waits for its value; the page may
    // call window.external meanwhile.
    Outcome runScript(const PageClient& page, const std::string& script,
                      std::chrono::milliseconds timeout);

    // The engine brought the page's announcement from the process it shows the page in:
    // from now on the channel with `token` serves the page, and no other.
    void pageAnnounced(uint64_t pageId, const std::string& token);

    // For channels.
    PageClient* pageById(uint64_t pageId, const Channel* channel) const;
    // True for a page of the host that no process serves yet (its announcement is on its way).
    bool awaitsAnnouncement(uint64_t pageId) const;
    // False when the wait ended by time-out.
    bool waitExclusive(Channel& channel, const std::function<bool()>& done,
                       std::chrono::milliseconds timeout);
    void channelClosed(Channel* channel);

    // While host code answers a page, its waits serve every process again
    // (until it waits exclusively for a page itself).
    class HandlerScope {
    public:
        explicit HandlerScope(Bridge& bridge);
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        Bridge& bridge_;
    };

private:
    std::shared_ptr<Channel> channelOf(const PageClient& page) const;
    void applyHolds();

    OriginPolicy policy_;
    ExclusiveWait wait_;
    std::vector<std::shared_ptr<Channel>> channels_;
    std::unordered_map<uint64_t, std::weak_ptr<Channel>> pageChannels_;
    std::vector<PageClient*> pages_;
    std::vector<Channel*> waitingOn_;  // innermost last; null for a handler running
};

}  // namespace platform::browser
