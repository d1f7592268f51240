#include "platform/browser/channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <type_traits>
#include <utility>

#include "platform/browser/bridge.h"

namespace platform::browser {
namespace {

// A call whose handler is still running when the loop has run this long waits on a
// person or a worker: its page is told to keep running meanwhile.
constexpr gint64 kCallWaitsAfterUs = 30000;
// How long the channel polls for a page's next call after serving one (a page
// calling in a loop sends it microseconds after the answer), and how long one
// burst of such calls may hold the loop.
constexpr int64_t kNextFramePollUs = 50;
constexpr gint64 kServeBurstUs = 2000;
// A member access that takes longer than this means a hung page, not a slow one.
constexpr std::chrono::milliseconds kPageObjectTimeout{30000};
// How long a new document's first call waits for the engine to report its commit (and a new
// page's first call for the engine to bring the page's announcement).
constexpr std::chrono::milliseconds kCommitWait{2000};

// A page's object as the host holds it: every access is a request to its process.
class RemotePageObject final : public PageObject {
public:
    RemotePageObject(std::weak_ptr<Channel> channel, uint64_t handle, bool callable)
        : channel_(std::move(channel)), handle_(handle), callable_(callable) {}
    ~RemotePageObject() override {
        if (auto ch = channel_.lock()) ch->releasePageObject(handle_);
    }

    bool callable() const override { return callable_; }
    Outcome get(const std::string& name) override { return ask(wire::Kind::ObjGet, name, {}); }
    Outcome put(const std::string& name, const Value& value) override {
        return ask(wire::Kind::ObjPut, name, {value});
    }
    Outcome call(const std::string& name, const std::vector<Value>& args) override {
        return ask(wire::Kind::ObjCall, name, args);
    }
    Outcome text() override { return ask(wire::Kind::ObjText, {}, {}); }
    Outcome primitive() override { return ask(wire::Kind::ObjValue, {}, {}); }

    const Channel* channel() const { return channel_.lock().get(); }
    uint64_t handle() const { return handle_; }

private:
    Outcome ask(wire::Kind kind, const std::string& name, const std::vector<Value>& args) {
        auto ch = channel_.lock();
        if (!ch || ch->closed()) return Outcome::fail(hresult::kDisconnected, "The page is gone.");
        return ch->request(kind, 0, handle_, name, args, kPageObjectTimeout);
    }

    std::weak_ptr<Channel> channel_;
    uint64_t handle_;
    bool callable_;
};

// A page object of another web process, handed to a page as a host object so
// that every access is forwarded through the UI process.
class ForeignPageObject final : public HostObject {
public:
    explicit ForeignPageObject(PageObjectPtr object) : object_(std::move(object)) {}
    Member member(const std::string& name) override {
        if (name.empty()) return object_->callable() ? Member::Method : Member::Property;
        Outcome o = object_->get(name);
        if (!o.ok()) return Member::Property;
        auto* fn = std::get_if<PageObjectPtr>(&o.value);
        return fn && *fn && (*fn)->callable() ? Member::Method : Member::Property;
    }
    Outcome get(const std::string& name) override {
        return name.empty() ? object_->text() : object_->get(name);
    }
    Outcome put(const std::string& name, const Value& value) override {
        return object_->put(name, value);
    }
    Outcome call(const std::string& name, const std::vector<Value>& args) override {
        return object_->call(name, args);
    }

private:
    PageObjectPtr object_;
};

bool hasCompleteFrame(const wire::FrameReader& r) { return r.missing() == 0; }


}  // namespace

struct Channel::Source {
    GSource base;
    Channel* owner;
};

Channel::Channel(Bridge& bridge, int fd, std::string token)
    : bridge_(bridge), fd_(fd), token_(std::move(token)), nextFramePoll_(kNextFramePollUs) {
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

Channel::~Channel() {
    for (GSource* s : {source_, callWaits_}) {
        if (!s) continue;
        g_source_destroy(s);
        g_source_unref(s);
    }
    if (fd_ >= 0) ::close(fd_);
}

void Channel::start() {
    static GSourceFuncs funcs = {
        // prepare: frames already read but not yet handled make the source ready.
        [](GSource* s, gint* timeout) -> gboolean {
            *timeout = -1;
            Channel* c = reinterpret_cast<Source*>(s)->owner;
            return !c->held_ && !c->closed_ && hasCompleteFrame(c->reader_);
        },
        [](GSource* s) -> gboolean {
            Channel* c = reinterpret_cast<Source*>(s)->owner;
            if (c->closed_) return FALSE;
            if (g_source_query_unix_fd(s, c->fdTag_) != 0) return TRUE;
            return !c->held_ && hasCompleteFrame(c->reader_);
        },
        [](GSource* s, GSourceFunc, gpointer) -> gboolean {
            Channel* c = reinterpret_cast<Source*>(s)->owner;
            c->dispatch(g_source_query_unix_fd(s, c->fdTag_));
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr, nullptr};
    source_ = g_source_new(&funcs, sizeof(Source));
    reinterpret_cast<Source*>(source_)->owner = this;
    g_source_set_name(source_, "page bridge channel");
    // A request made from inside a call handler must see its answer.
    g_source_set_can_recurse(source_, TRUE);
    events_ = G_IO_IN | G_IO_HUP | G_IO_ERR;
    fdTag_ = g_source_add_unix_fd(source_, fd_, static_cast<GIOCondition>(events_));
    g_source_attach(source_, nullptr);

    static GSourceFuncs waitsFuncs = {
        nullptr, nullptr,
        [](GSource* s, GSourceFunc, gpointer) -> gboolean {
            reinterpret_cast<Source*>(s)->owner->tellWaitingCalls();
            return G_SOURCE_CONTINUE;
        },
        nullptr, nullptr, nullptr};
    callWaits_ = g_source_new(&waitsFuncs, sizeof(Source));
    reinterpret_cast<Source*>(callWaits_)->owner = this;
    g_source_set_name(callWaits_, "page bridge call waits");
    // It must fire inside the loops a handler runs, which the channel's own dispatch may have started.
    g_source_set_can_recurse(callWaits_, TRUE);
    g_source_set_ready_time(callWaits_, -1);
    g_source_attach(callWaits_, nullptr);
}

void Channel::armCallWaits() {
    if (!callWaits_) return;
    gint64 next = -1;
    for (const RunningCall& c : calls_) {
        if (!c.told && (next < 0 || c.waitsAt < next)) next = c.waitsAt;
    }
    if (g_source_get_ready_time(callWaits_) != next) g_source_set_ready_time(callWaits_, next);
}

void Channel::tellWaitingCalls() {
    auto self = shared_from_this();
    const gint64 now = g_get_monotonic_time();
    for (RunningCall& c : calls_) {
        if (c.told || c.waitsAt > now) continue;
        c.told = true;
        send(wire::encode(wire::Kind::CallWaits, c.seq, 0, 0, {}, 0));
    }
    armCallWaits();
}

bool Channel::allowed(uint64_t page, const std::string& uri) {
    auto known = verdicts_.find(page);
    if (known != verdicts_.end() && known->second.first == uri) return known->second.second;
    const bool verdict = bridge_.policy().allows(uri);
    verdicts_[page] = {uri, verdict};
    return verdict;
}

void Channel::setHeld(bool held) {
    if (held_ == held || closed_) return;
    held_ = held;
    updateEvents();
}

void Channel::updateEvents() {
    if (!source_ || closed_) return;
    int events = held_ ? 0 : (G_IO_IN | G_IO_HUP | G_IO_ERR);
    if (outStart_ < out_.size()) events |= G_IO_OUT;
    // Changing the watch wakes the loop for another pass: only when it changes.
    if (events == events_) return;
    events_ = events;
    g_source_modify_unix_fd(source_, fdTag_, static_cast<GIOCondition>(events));
}

void Channel::close() {
    if (closed_) return;
    closed_ = true;
    for (GSource** s : {&source_, &callWaits_}) {
        if (!*s) continue;
        g_source_destroy(*s);
        g_source_unref(*s);
        *s = nullptr;
    }
    ::close(fd_);
    fd_ = -1;
    out_.clear();
    outStart_ = 0;
    // Dropping host objects may run host code; do it with the tables already empty.
    auto hosts = std::move(hosts_);
    hosts_.clear();
    hostHandles_.clear();
    hosts.clear();
    bridge_.channelClosed(this);
}

void Channel::dispatch(GIOCondition revents) {
    auto self = shared_from_this();
    // What one process sends must not end the program: memory for a frame or its values
    // running out ends that process's channel only.
    try {
        serve(revents);
    } catch (const std::exception& e) {
        g_warning("page bridge: %s while serving a web process, closing its channel", e.what());
        close();
    }
}

void Channel::serve(GIOCondition revents) {
    if (revents & G_IO_OUT) flush();
    if (held_ || closed_) return;
    const gint64 start = g_get_monotonic_time();
    if (idleSince_ && (revents & G_IO_IN)) nextFramePoll_.arrivedAfter(start - idleSince_);
    bool ended = (revents & (G_IO_IN | G_IO_HUP | G_IO_ERR)) && !readAvailable();
    // Serving the page's next call from here saves a loop pass and a wake-up on
    // both sides; the burst is bounded so that the loop's other sources still run.
    while (!closed_ && !held_) {
        bool corrupt = false;
        std::optional<wire::Message> m = reader_.next(corrupt);
        if (corrupt) {
            g_warning("page bridge: corrupt frame, closing the channel");
            close();
            return;
        }
        if (m) {
            handle(*m);
            continue;
        }
        if (ended || g_get_monotonic_time() - start >= kServeBurstUs || !nextFramePoll_.await(fd_)) break;
        ended = !readAvailable();
    }
    idleSince_ = g_get_monotonic_time();
    if (ended) close();
}

bool Channel::readAvailable() {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            reader_.append(buf, static_cast<size_t>(n));
            // A short read took all there was; what comes later wakes the loop again.
            if (static_cast<size_t>(n) < sizeof buf) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // End of stream or a socket error end the channel; EAGAIN means all is read.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}


void Channel::handle(wire::Message& m) {
    switch (m.kind) {
    case wire::Kind::Ping:
        reply(m.seq, Outcome::of(Undefined{}));
        break;
    case wire::Kind::FrameLoaded:
        if (PageClient* page = bridge_.pageById(m.page, this)) page->frameLoaded();
        break;
    case wire::Kind::Call:
        handleCall(m);
        break;
    case wire::Kind::HostGet:
    case wire::Kind::HostPut:
    case wire::Kind::HostCall:
        handleHostAccess(m);
        break;
    case wire::Kind::HostRelease: {
        auto it = hosts_.find(m.handle);
        if (it == hosts_.end()) break;
        const uint64_t dropped = m.error > 0 ? static_cast<uint64_t>(m.error) : 0;
        if (it->second.deliveries <= dropped) {
            hostHandles_.erase(it->second.object.get());
            HostObjectPtr keep = std::move(it->second.object);
            hosts_.erase(it);
        } else {
            it->second.deliveries -= dropped;
        }
        break;
    }
    case wire::Kind::Result:
        // Answers for requests that timed out are dropped.
        if (awaiting_.count(m.seq)) results_.emplace(m.seq, std::move(m));
        break;
    default:
        g_warning("page bridge: unexpected message kind %d", static_cast<int>(m.kind));
        break;
    }
}

std::vector<Value> Channel::argsOf(const wire::Message& m) {
    std::vector<Value> args;
    args.reserve(m.argCount());
    for (const wire::WireValue& a : m.args) args.push_back(fromWire(a));
    return args;
}

namespace {

std::string withoutFragment(const std::string& url) { return url.substr(0, url.find('#')); }

}  // namespace

void Channel::handleCall(wire::Message& m) {
    PageClient* page = bridge_.pageById(m.page, this);
    // A page's announcement comes through the engine, its calls through this channel: the
    // first call of a page new to its process can overtake it, so it waits for it, briefly.
    if (!page && bridge_.awaitsAnnouncement(m.page)) {
        const uint64_t pageId = m.page;
        bridge_.waitExclusive(*this, [&] { return !bridge_.awaitsAnnouncement(pageId); }, kCommitWait);
        page = bridge_.pageById(m.page, this);
    }
    // The first call of a new document can overtake the engine's news of its
    // commit (they travel on different sockets): wait for it, briefly. The URL the
    // page claims only decides whether to wait; the committed one decides access.
    if (page && m.handle != lastDocument_[m.page] &&
        withoutFragment(page->committedUri()) != withoutFragment(m.detail)) {
        const uint64_t pageId = m.page;
        const std::string claimed = withoutFragment(m.detail);
        bridge_.waitExclusive(
            *this,
            [&] {
                PageClient* p = bridge_.pageById(pageId, this);
                return !p || withoutFragment(p->committedUri()) == claimed;
            },
            kCommitWait);
        page = bridge_.pageById(m.page, this);
    }
    // The extension checks the origin too, but a compromised renderer could lie.
    if (!page || !allowed(m.page, page->committedUri())) {
        reply(m.seq, Outcome::fail(hresult::kAccessDenied, "Permission denied"));
        return;
    }
    lastDocument_[m.page] = m.handle;
    std::shared_ptr<ExternalHandler> handler = page->externalHandler(m.handle);
    if (!handler) {
        reply(m.seq, Outcome::fail(hresult::kAccessDenied, "Permission denied"));
        return;
    }
    std::vector<Value> args = argsOf(m);
    const uint32_t seq = m.seq;
    const std::string name = m.name;
    // A handler that lets the loop run this long (a modal window, a message box,
    // a worker's wait) has the page told to stay live; one answered at once never
    // reaches the loop.
    calls_.push_back(RunningCall{seq, g_get_monotonic_time() + kCallWaitsAfterUs, false});
    armCallWaits();
    Outcome o = [&] {
        Bridge::HandlerScope scope(bridge_);
        return handler->invoke(name, args);
    }();
    std::erase_if(calls_, [seq](const RunningCall& c) { return c.seq == seq; });
    armCallWaits();
    reply(seq, o);
}

void Channel::handleHostAccess(wire::Message& m) {
    auto it = hosts_.find(m.handle);
    if (it == hosts_.end()) {
        reply(m.seq, Outcome::fail(hresult::kDisconnected, "The object is no longer available."));
        return;
    }
    HostObjectPtr object = it->second.object;  // may be released while it runs
    const uint32_t seq = m.seq;
    Bridge::HandlerScope scope(bridge_);
    if (m.kind == wire::Kind::HostGet) {
        switch (object->member(m.name)) {
        case HostObject::Member::None:
            reply(seq, Outcome::fail(hresult::kUnknownName, "Unknown name."));
            return;
        case HostObject::Member::Method:
            reply(seq, Outcome::of(Undefined{}), true);
            return;
        case HostObject::Member::Property:
            reply(seq, object->get(m.name));
            return;
        }
    }
    std::vector<Value> args = argsOf(m);
    if (m.kind == wire::Kind::HostPut) {
        if (args.size() != 1) {
            reply(seq, Outcome::fail(hresult::kFail, "A property takes one value."));
            return;
        }
        reply(seq, object->put(m.name, args[0]));
        return;
    }
    reply(seq, object->call(m.name, args));
}

void Channel::reply(uint32_t seq, const Outcome& o, bool methodMark) {
    if (closed_) return;
    if (o.error) {
        send(wire::encode(wire::Kind::Result, seq, 0, 0, o.error->description, o.error->number));
        return;
    }
    send(wire::encode(wire::Kind::Result, seq, 0, 0, {}, 0, {methodMark ? wire::makeMethodMark() : toWire(o.value)}));
}

void Channel::send(std::string frame) {
    if (closed_) return;
    if (outStart_ == out_.size()) {
        out_ = std::move(frame);
        outStart_ = 0;
    } else {
        out_.append(frame);
    }
    flush();
}

void Channel::flush() {
    while (!closed_ && outStart_ < out_.size()) {
        const ssize_t n = ::send(fd_, out_.data() + outStart_, out_.size() - outStart_, MSG_NOSIGNAL);
        if (n > 0) {
            outStart_ += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        close();
        return;
    }
    if (outStart_ == out_.size()) {
        out_.clear();
        outStart_ = 0;
    }
    updateEvents();
}

Outcome Channel::request(wire::Kind kind, uint64_t page, uint64_t handle, const std::string& name,
                         const std::vector<Value>& args, std::chrono::milliseconds timeout) {
    if (closed_) return Outcome::fail(hresult::kDisconnected, "The page's process has ended.");
    auto self = shared_from_this();
    const uint32_t seq = ++nextSeq_;
    std::vector<wire::WireValue> wireArgs;
    wireArgs.reserve(args.size());
    for (const Value& v : args) wireArgs.push_back(toWire(v));
    send(wire::encode(kind, seq, page, handle, name, 0, wireArgs));
    awaiting_.insert(seq);
    const bool inTime =
        bridge_.waitExclusive(*this, [&] { return closed_ || results_.count(seq) != 0; }, timeout);
    awaiting_.erase(seq);
    auto it = results_.find(seq);
    if (it == results_.end()) {
        if (closed_) return Outcome::fail(hresult::kDisconnected, "The page's process has ended.");
        if (!inTime) return Outcome::fail(hresult::kTimeout, "The page did not answer in time.");
        // The loop ended the wait (the program is closing).
        return Outcome::fail(hresult::kAbort, "The wait for the page was ended.");
    }
    wire::Message m = std::move(it->second);
    results_.erase(it);
    if (m.error != 0) return Outcome::fail(m.error, m.name);
    if (m.argCount() != 1) return Outcome::of(Undefined{});
    return Outcome::of(fromWire(m.args[0]));
}

void Channel::releasePageObject(uint64_t handle) {
    if (closed_) return;
    send(wire::encode(wire::Kind::ObjRelease, 0, 0, handle, {}, 0));
}

wire::WireValue Channel::toWire(const Value& v) {
    return std::visit(
        [this](const auto& x) -> wire::WireValue {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Undefined>) return wire::makeUndefined();
            else if constexpr (std::is_same_v<T, Null>) return wire::makeNull();
            else if constexpr (std::is_same_v<T, bool>) return wire::makeBool(x);
            else if constexpr (std::is_same_v<T, int32_t>) return wire::makeInt(x);
            else if constexpr (std::is_same_v<T, double>) return wire::makeDouble(x);
            else if constexpr (std::is_same_v<T, std::string>) return wire::makeString(x);
            else if constexpr (std::is_same_v<T, Date>) return wire::makeDate(x.ms);
            else if constexpr (std::is_same_v<T, PageObjectPtr>) {
                if (!x) return wire::makeNull();
                auto* remote = dynamic_cast<RemotePageObject*>(x.get());
                if (remote && remote->channel() == this)
                    return wire::makePageObject(remote->handle(), remote->callable());
                return toWire(Value(HostObjectPtr(std::make_shared<ForeignPageObject>(x))));
            } else {
                if (!x) return wire::makeNull();
                uint64_t handle;
                auto known = hostHandles_.find(x.get());
                if (known != hostHandles_.end()) {
                    handle = known->second;
                } else {
                    handle = ++nextHost_;
                    hosts_.emplace(handle, HostEntry{x, 0});
                    hostHandles_.emplace(x.get(), handle);
                }
                ++hosts_[handle].deliveries;
                return wire::makeHostObject(handle);
            }
        },
        v);
}

Value Channel::fromWire(const wire::WireValue& w) {
    switch (w.tag) {
    case wire::Tag::Null:
        return Null{};
    case wire::Tag::Bool:
        return w.flag;
    case wire::Tag::Int:
        return w.integer;
    case wire::Tag::Double:
        return w.number;
    case wire::Tag::String:
        return w.text;
    case wire::Tag::Date:
        return Date{w.number};
    case wire::Tag::PageObject:
        return PageObjectPtr(std::make_shared<RemotePageObject>(weak_from_this(), w.handle, w.flag));
    case wire::Tag::HostObject: {
        // Only objects handed to this process can come back from it.
        auto it = hosts_.find(w.handle);
        if (it != hosts_.end()) return it->second.object;
        break;
    }
    default:
        break;
    }
    return Undefined{};
}

}  // namespace platform::browser
