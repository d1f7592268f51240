/*
 * Holds the channels to web processes and binds each page id to the channel whose token announced
 * it. It also arranges the exclusive waits. waitExclusive and HandlerScope push entries onto
 * waitingOn_, and applyHolds holds every channel except the innermost one being waited on; a null
 * entry releases them all. channelClosed drops a closing channel and every binding to it.
 */
#include "platform/browser/bridge.h"

#include <glib.h>

#include <algorithm>

#include "platform/browser/channel.h"

namespace platform::browser {

// The default wait iterates GLib's default context until done holds and has no deadline of its
// own; waitExclusive supplies the time-out.
Bridge::Bridge(OriginPolicy policy)
    : policy_(std::move(policy)), wait_([](const std::function<bool()>& done) {
          while (!done()) g_main_context_iteration(nullptr, TRUE);
      }) {}

Bridge::~Bridge() {
    // Moved out first, so any channelClosed calls made while closing never change the vector being
    // iterated.
    auto channels = std::move(channels_);
    for (auto& ch : channels) ch->close();
}

void Bridge::setExclusiveWait(ExclusiveWait wait) { wait_ = std::move(wait); }

void Bridge::attach(int fd, std::string token) {
    auto ch = std::make_shared<Channel>(*this, fd, std::move(token));
    channels_.push_back(ch);
    // The new channel gets its hold at once in case an exclusive wait is already running.
    ch->start();
    applyHolds();
}

void Bridge::addPage(PageClient* page) { pages_.push_back(page); }

void Bridge::removePage(PageClient* page) {
    pages_.erase(std::remove(pages_.begin(), pages_.end(), page), pages_.end());
}

bool Bridge::connected(const PageClient& page) const {
    auto ch = channelOf(page);
    return ch && !ch->closed();
}

void Bridge::processEnded(const PageClient& page) {
    if (auto ch = channelOf(page)) ch->close();
}

std::shared_ptr<Channel> Bridge::channelOf(const PageClient& page) const {
    auto it = pageChannels_.find(page.pageId());
    // A binding whose channel has expired yields null, the same as no binding at all.
    return it == pageChannels_.end() ? nullptr : it->second.lock();
}

Outcome Bridge::runScript(const PageClient& page, const std::string& script,
                          std::chrono::milliseconds timeout) {
    auto ch = channelOf(page);
    if (!ch || ch->closed()) return Outcome::fail(hresult::kDisconnected, "The page is not connected.");
    return ch->request(wire::Kind::Exec, page.pageId(), 0, script, {}, timeout);
}

void Bridge::pageAnnounced(uint64_t pageId, const std::string& token) {
    // Frames on a channel could name any page (a compromised renderer would claim other
    // processes' pages, or ids of windows still to come); the engine delivers a page's
    // announcement only from the process that shows it.
    auto announcer = std::find_if(channels_.begin(), channels_.end(),
                                  [&](const auto& ch) { return !ch->closed() && ch->token() == token; });
    // A token that matches no open channel leaves the page unbound. A later announcement rebinds
    // the id to its new channel.
    if (announcer != channels_.end()) pageChannels_[pageId] = *announcer;
}

PageClient* Bridge::pageById(uint64_t pageId, const Channel* channel) const {
    // Only the process that announced the page may speak for it.
    auto bound = pageChannels_.find(pageId);
    // The binding is checked before the page lookup, so a frame from any other channel gets null
    // even when the page exists.
    if (bound == pageChannels_.end() || bound->second.lock().get() != channel) return nullptr;
    for (PageClient* p : pages_) {
        if (p->pageId() == pageId) return p;
    }
    return nullptr;
}

bool Bridge::awaitsAnnouncement(uint64_t pageId) const {
    auto bound = pageChannels_.find(pageId);
    auto channel = bound == pageChannels_.end() ? nullptr : bound->second.lock();
    // A bound open channel means the page is served; a missing, expired or closed one with a host
    // page of that id means its announcement is awaited.
    if (channel && !channel->closed()) return false;
    return std::any_of(pages_.begin(), pages_.end(), [&](const PageClient* p) { return p->pageId() == pageId; });
}

bool Bridge::waitExclusive(Channel& channel, const std::function<bool()>& done,
                           std::chrono::milliseconds timeout) {
    bool timedOut = false;
    guint timer = 0;
    // A zero or negative timeout waits without limit.
    if (timeout.count() > 0) {
        timer = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(timeout.count()),
            [](gpointer flag) -> gboolean {
                *static_cast<bool*>(flag) = true;
                return G_SOURCE_REMOVE;
            },
            &timedOut, nullptr);
    }
    waitingOn_.push_back(&channel);
    applyHolds();
    // The timer writes into timedOut on this stack; it is removed below when it has not fired, so
    // it cannot fire after the return.
    wait_([&] { return timedOut || done(); });
    waitingOn_.pop_back();
    applyHolds();
    if (timer && !timedOut) g_source_remove(timer);
    // Reports success when done holds, even if the timer fired in the same iteration.
    return !timedOut || done();
}

Bridge::HandlerScope::HandlerScope(Bridge& bridge) : bridge_(bridge) {
    // A null entry leaves applyHolds with no active channel, so every hold is released.
    bridge_.waitingOn_.push_back(nullptr);
    bridge_.applyHolds();
}

Bridge::HandlerScope::~HandlerScope() {
    bridge_.waitingOn_.pop_back();
    bridge_.applyHolds();
}

void Bridge::applyHolds() {
    // While the host waits for one process, the others' calls stay in their sockets.
    Channel* active = waitingOn_.empty() ? nullptr : waitingOn_.back();
    // Worked example: with channels A, B and C and waitingOn_ = [A], B and C are held; with [A,
    // null], none are held.
    for (auto& ch : channels_) ch->setHeld(active && ch.get() != active);
}

void Bridge::channelClosed(Channel* channel) {
    for (auto it = pageChannels_.begin(); it != pageChannels_.end();) {
        auto locked = it->second.lock();
        // Also removes bindings whose channel has already expired.
        if (!locked || locked.get() == channel) {
            it = pageChannels_.erase(it);
        } else {
            ++it;
        }
    }
    channels_.erase(std::remove_if(channels_.begin(), channels_.end(),
                                   [&](const auto& ch) { return ch.get() == channel; }),
                    channels_.end());
}

}  // namespace platform::browser
