// The web-process side of the page bridge: gives pages of allowed origins a
// synchronous window.external and serves the host's requests on page objects.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <JavaScriptCore/JavaScript.h>
#include <jsc/jsc.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/browser/brief_poll.h"
#include "platform/browser/origin_policy.h"
#include "platform/browser/protocol.h"
#include "platform/browser/webext/js_handles.h"
#include "platform/browser/webext/js_text.h"
#include "platform/browser/webext/prelude.h"

namespace platform::browser::webext {
namespace {

struct ValueUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using JsPtr = std::unique_ptr<JSCValue, ValueUnref>;
using ContextPtr = std::unique_ptr<JSCContext, ValueUnref>;

// One document of one frame: the prelude's helpers and the host objects the
// document holds. The helpers are held until the frame shows another document
// or goes; a finaliser of an old document that still runs later finds its realm
// gone and changes nothing.
struct Realm {
    uint64_t page = 0;
    uint64_t frame = 0;
    ProtectedValue makeHost;
    ProtectedValue hostIdOf;
    ProtectedValue makeDate;
    ProtectedValue timeOf;
    ProtectedValue primitiveOf;
    std::unordered_map<uint64_t, int32_t> hostDeliveries;
};

// A page object the host holds; a GC root until the host releases it.
struct HeldObject {
    ProtectedValue value;
    uint64_t realm = 0;
};

// What a document's window.external knows of its caller: its page, its own realm and
// the page's main document it belongs to (its own number for a main frame).
struct Binding {
    uint64_t page;
    uint64_t realm;
    uint64_t document;
};

// How long a call polls for its answer before it blocks: most answers come
// within microseconds.
constexpr int64_t kAnswerPollUs = 50;

constexpr const char* kUnreachableHostObject = "The host object cannot be handed to this page.";
constexpr const char* kDocumentGone = "The document has gone.";
constexpr int32_t kDisconnected = static_cast<int32_t>(0x80010108);  // RPC_E_DISCONNECTED
constexpr const char* kTooManyArguments = "Too many arguments.";
constexpr int32_t kBadParamCount = static_cast<int32_t>(0x8002000E);  // DISP_E_BADPARAMCOUNT

struct Reply {
    int32_t error = 0;
    std::string description;
    std::optional<wire::WireValue> value;  // when error == 0
};

// The state of this web process's end of the bridge; one per process, created
// when WebKit initialises the extension.
class ExtensionState {
public:
    ExtensionState(WebKitWebExtension* ext, int fd, std::string token, OriginPolicy policy,
                   std::vector<std::string> members)
        : ext_(ext), fd_(fd), token_(std::move(token)), policy_(std::move(policy)), members_(std::move(members)) {
        // May run inside itself: a call made by script the host runs through it can
        // wait in the loop (see waitLive), which must go on reading the channel.
        GSource* watch = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(watch, G_SOURCE_FUNC(onIdleReadable), this, nullptr);
        g_source_set_can_recurse(watch, TRUE);
        watch_ = g_source_attach(watch, nullptr);
        g_source_unref(watch);
        g_signal_connect(hostWorld_, "window-object-cleared", G_CALLBACK(onHostWorldCleared), nullptr);
    }

    void pageCreated(WebKitWebPage* page) {
        const uint64_t id = webkit_web_page_get_id(page);
        pages_[page] = id;
        g_object_weak_ref(G_OBJECT(page), onPageGone, this);
        if (closed_) return;
        // Through the engine, which hands it to this page's view alone.
        webkit_web_page_send_message_to_view(
            page, webkit_user_message_new(wire::kPageMessageName, g_variant_new_string(token_.c_str())), nullptr,
            nullptr, nullptr);
    }

    void windowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame) {
        const uint64_t frameId = webkit_frame_get_id(frame);
        forgetFrame(frameId);
        if (!webkit_frame_is_main_frame(frame)) watchFrameLoad(page, frame);
        const uint64_t realmId = ++nextRealm_;
        // Each main-frame document has its own number: the host keys its script object by it.
        if (webkit_frame_is_main_frame(frame)) documents_[webkit_web_page_get_id(page)] = ++nextDocument_;
        const char* uri = webkit_frame_get_uri(frame);
        if (closed_ || !uri || !policy_.allows(uri)) return;
        // The engine's own interface: a call through it costs a fraction of one
        // through the object wrappers, and a page may call in a tight loop.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        JSGlobalContextRef ctx = webkit_frame_get_javascript_context_for_script_world(frame, world);
#pragma GCC diagnostic pop
        if (!ctx) return;
        Binding* binding = g_new(Binding, 1);
        binding->page = webkit_web_page_get_id(page);
        binding->realm = realmId;
        binding->document = documents_[binding->page];
        JSObjectRef native = JSObjectMake(ctx, nativeClass(), binding);
        JSValueRef exception = nullptr;
        JSValueRef install = JSEvaluateScript(ctx, JsString(kPrelude).get(), nullptr,
                                              JsString("about:external").get(), 1, &exception);
        if (exception || !install || !JSValueIsObject(ctx, install)) return;
        ProtectedArgs names(ctx);  // the next string made could otherwise collect the ones before
        for (const std::string& m : members_) names.push(JSValueMakeString(ctx, JsString(m).get()));
        JSValueRef params[] = {native, JSObjectMakeArray(ctx, names.size(), names.data(), nullptr)};
        JSValueRef helpers =
            JSObjectCallAsFunction(ctx, const_cast<JSObjectRef>(install), nullptr, 2, params, &exception);
        if (exception || !helpers || !JSValueIsObject(ctx, helpers)) return;
        JSObjectRef list = const_cast<JSObjectRef>(helpers);
        Realm h;
        h.page = binding->page;
        h.frame = frameId;
        auto held = [&](unsigned i) { return ProtectedValue(ctx, JSObjectGetPropertyAtIndex(ctx, list, i, nullptr)); };
        h.makeHost = held(0);
        h.hostIdOf = held(1);
        h.makeDate = held(2);
        h.timeOf = held(3);
        h.primitiveOf = held(4);
        if (!frameRealmWatched(frame)) g_object_weak_ref(G_OBJECT(frame), onFrameGone, this);
        realms_[realmId] = std::move(h);
        frameRealms_[frameId] = realmId;
    }

private:
    static void onHostWorldCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
        if (!webkit_frame_is_main_frame(frame)) return;
        ContextPtr ctx(webkit_frame_get_js_context_for_script_world(frame, world));
        if (!ctx) return;
        JsPtr id(jsc_value_new_number(ctx.get(), static_cast<double>(webkit_web_page_get_id(page))));
        jsc_context_set_value(ctx.get(), wire::kHostPageGlobal, id.get());
    }

    // Tells the host when a frame's document (any origin) has loaded. The listener
    // lives in the host's world: the page neither sees nor removes it.
    void watchFrameLoad(WebKitWebPage* page, WebKitFrame* frame) {
        if (closed_) return;
        ContextPtr ctx(webkit_frame_get_js_context_for_script_world(frame, hostWorld_));
        if (!ctx) return;
        auto* pageId = g_new(uint64_t, 1);
        *pageId = webkit_web_page_get_id(page);
        JsPtr loaded(jsc_value_new_function(
            ctx.get(), nullptr, G_CALLBACK(+[](gpointer data) {
                if (ExtensionState* s = state())
                    s->write(wire::encode(wire::Kind::FrameLoaded, 0, *static_cast<uint64_t*>(data), 0, {}, 0));
            }),
            pageId, g_free, G_TYPE_NONE, 0));
        JsPtr add(jsc_context_evaluate(ctx.get(), "(function (f) { addEventListener('load', function () { f() }) })", -1));
        JSCValue* arg = loaded.get();
        JsPtr done(jsc_value_function_callv(add.get(), 1, &arg));
        takeException(ctx.get());
    }

    // Gives back, in one message per object, what a frame's document still held.
    void forgetFrame(uint64_t frameId) {
        auto bound = frameRealms_.find(frameId);
        if (bound == frameRealms_.end()) return;
        auto it = realms_.find(bound->second);
        frameRealms_.erase(bound);
        if (it == realms_.end()) return;
        for (const auto& [host, count] : it->second.hostDeliveries) {
            write(wire::encode(wire::Kind::HostRelease, 0, it->second.page, host, {}, count));
        }
        realms_.erase(it);
    }

    // A frame that goes (an iframe taken out of its page) gives back what its document held.
    bool frameRealmWatched(WebKitFrame* frame) {
        return !watchedFrames_.emplace(frame, webkit_frame_get_id(frame)).second;
    }
    static void onFrameGone(gpointer self, GObject* where) {
        auto* s = static_cast<ExtensionState*>(self);
        auto it = s->watchedFrames_.find(reinterpret_cast<WebKitFrame*>(where));
        if (it == s->watchedFrames_.end()) return;
        const uint64_t frameId = it->second;
        s->watchedFrames_.erase(it);
        s->forgetFrame(frameId);
    }

    uint64_t realmOfFrame(uint64_t frameId) const {
        auto it = frameRealms_.find(frameId);
        return it == frameRealms_.end() ? 0 : it->second;
    }

    static void onPageGone(gpointer self, GObject* where) {
        auto* s = static_cast<ExtensionState*>(self);
        auto page = s->pages_.find(reinterpret_cast<WebKitWebPage*>(where));
        if (page == s->pages_.end()) return;
        std::vector<uint64_t> frames;
        for (const auto& [realm, h] : s->realms_) {
            if (h.page == page->second) frames.push_back(h.frame);
        }
        for (uint64_t frame : frames) s->forgetFrame(frame);
        s->documents_.erase(page->second);
        s->pages_.erase(page);
    }

    static gboolean onIdleReadable(gint, GIOCondition, gpointer self) {
        auto* s = static_cast<ExtensionState*>(self);
        if (!s->readSome()) {
            s->watch_ = 0;
            return G_SOURCE_REMOVE;
        }
        s->serveBuffered(false);
        return G_SOURCE_CONTINUE;
    }

    // One read of what is there; false when the channel has ended.
    bool readSome() {
        if (closed_) return false;
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                reader_.append(buf, static_cast<size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            closeChannel();
            return false;
        }
    }

    // Waits for more of an answer; false when the channel has ended.
    bool awaitAnswer() {
        if (answerPoll_.await(fd_)) return readSome();
        const gint64 start = g_get_monotonic_time();
        const bool open = readSome();
        answerPoll_.arrivedAfter(g_get_monotonic_time() - start);
        return open;
    }

    void closeChannel() {
        if (closed_) return;
        closed_ = true;
        if (watch_) g_source_remove(watch_);
        watch_ = 0;
        ::close(fd_);
        fd_ = -1;
        objects_.clear();
    }

    // Handles complete frames: requests are served, answers are kept for their
    // caller. Stops after an answer when asked, so that what the host sent after
    // it (say, the release of a page object the answer hands back) waits until
    // the caller has taken the answer.
    void serveBuffered(bool stopAtResult) {
        while (!closed_) {
            bool corrupt = false;
            std::optional<wire::Message> m = reader_.next(corrupt);
            if (corrupt) {
                g_warning("page bridge: corrupt frame from the host");
                closeChannel();
                return;
            }
            if (!m) return;
            if (m->kind == wire::Kind::Result) {
                if (abandoned_.erase(m->seq)) {
                    giveBack(m->args);
                    continue;
                }
                results_.emplace(m->seq, std::move(*m));
                if (stopAtResult) return;
            } else if (m->kind == wire::Kind::CallWaits) {
                // Only a call still blocked in its read takes it; one answered meanwhile does not.
                if (pending_.count(m->seq)) waiting_.insert(m->seq);
                if (stopAtResult) return;
            } else {
                serve(*m);
            }
        }
    }

    // Frames left in the buffer after a call are served from the main loop.
    void serveLeftoversSoon() {
        if (closed_ || idleServe_ || reader_.missing() != 0) return;
        idleServe_ = g_idle_add(
            [](gpointer self) -> gboolean {
                auto* s = static_cast<ExtensionState*>(self);
                s->idleServe_ = 0;
                s->serveBuffered(false);
                return G_SOURCE_REMOVE;
            },
            this);
    }

    void write(const std::string& frame) {
        size_t done = 0;
        while (!closed_ && done < frame.size()) {
            const ssize_t n = ::send(fd_, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                closeChannel();
            }
        }
    }

    // Sends a message for the calling document and blocks until its answer, serving the
    // host's requests (which may run page script and nest further calls) meanwhile. An
    // answer that comes when that document has gone is given back, not used. The caller
    // is copied: it lives in a script object, not in this call.
    Reply roundTrip(wire::Kind kind, Binding caller, uint64_t handle, const std::string& name,
                    const std::vector<wire::WireValue>& args, const std::string& detail = {}) {
        const uint32_t seq = ++nextSeq_;
        write(wire::encode(kind, seq, caller.page, handle, name, 0, args, detail));
        pending_.insert(seq);
        struct Done {
            std::set<uint32_t>& pending;
            uint32_t seq;
            ~Done() { pending.erase(seq); }
        } done{pending_, seq};
        for (;;) {
            if (waiting_.erase(seq)) {
                if (!waitLive(seq, caller)) return gone();
            }
            auto it = results_.find(seq);
            if (it != results_.end()) {
                wire::Message m = std::move(it->second);
                results_.erase(it);
                if (!current(caller)) {
                    giveBack(m.args);
                    return gone();
                }
                Reply r;
                r.error = m.error;
                r.description = m.name;
                if (m.error == 0 && m.argCount() == 1) r.value = std::move(m.args[0]);
                serveLeftoversSoon();
                return r;
            }
            if (closed_) {
                Reply r;
                r.error = kDisconnected;
                r.description = "The host has closed the connection.";
                return r;
            }
            if (reader_.missing() != 0 && !awaitAnswer()) continue;
            serveBuffered(true);
        }
    }

    // The host's answer waits on a person or a worker: run the process's own loop
    // (the page's timers, events and network, the channel) until it comes. False
    // when the calling document went away meanwhile (its page too, or it moved on to
    // another document); its late answer is then given back.
    bool waitLive(uint32_t seq, const Binding& caller) {
        while (!closed_ && results_.count(seq) == 0) {
            if (!current(caller)) {
                abandoned_.insert(seq);
                return false;
            }
            // The answer may have come in the same read as the notice: frames already
            // read wake no loop, so they are served first.
            if (reader_.missing() == 0) {
                serveBuffered(true);
                continue;
            }
            g_main_context_iteration(nullptr, TRUE);
        }
        return true;
    }

    void answer(uint32_t seq, JSContextRef ctx, JSValueRef value, JSValueRef exception, uint64_t realm) {
        if (exception) {
            write(wire::encode(wire::Kind::Result, seq, 0, 0, exceptionText(ctx, exception),
                               static_cast<int32_t>(0x80020009)));
            return;
        }
        write(wire::encode(wire::Kind::Result, seq, 0, 0, {}, 0, {toWire(ctx, value, realm)}));
    }

    void fail(uint32_t seq, const char* description) {
        write(wire::encode(wire::Kind::Result, seq, 0, 0, description, static_cast<int32_t>(0x80004005)));
    }

    void serve(wire::Message& m) {
        if (m.kind == wire::Kind::ObjRelease) {
            objects_.erase(m.handle);
            return;
        }
        if (m.kind == wire::Kind::Exec) {
            WebKitWebPage* page = webkit_web_extension_get_page(ext_, m.page);
            if (!page) return fail(m.seq, "The page is gone.");
            // Deprecated for site isolation, which this engine build does not use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            WebKitFrame* frame = webkit_web_page_get_main_frame(page);
            // It also creates the frame's script context when no script has run yet.
            JSGlobalContextRef ctx = webkit_frame_get_javascript_global_context(frame);
#pragma GCC diagnostic pop
            JSValueRef exception = nullptr;
            JSValueRef result = JSEvaluateScript(ctx, JsString(m.name).get(), nullptr, nullptr, 1, &exception);
            return answer(m.seq, ctx, result, exception, realmOfFrame(webkit_frame_get_id(frame)));
        }
        auto it = objects_.find(m.handle);
        if (it == objects_.end()) return fail(m.seq, "The object is no longer available.");
        const ProtectedValue held = it->second.value;  // survives a release meanwhile
        const uint64_t realm = it->second.realm;
        JSContextRef ctx = held.context();
        JSObjectRef object = held.object();
        JSValueRef exception = nullptr;
        switch (m.kind) {
        case wire::Kind::ObjGet: {
            JSValueRef v = JSObjectGetProperty(ctx, object, JsString(m.name).get(), &exception);
            return answer(m.seq, ctx, v, exception, realm);
        }
        case wire::Kind::ObjPut: {
            if (m.argCount() != 1) return fail(m.seq, "A property takes one value.");
            ProtectedArgs value(ctx);
            if (!fromWireAll(m, ctx, realm, value)) return fail(m.seq, kUnreachableHostObject);
            JSObjectSetProperty(ctx, object, JsString(m.name).get(), value.data()[0], kJSPropertyAttributeNone,
                                &exception);
            return answer(m.seq, ctx, JSValueMakeUndefined(ctx), exception, realm);
        }
        case wire::Kind::ObjCall: {
            ProtectedArgs params(ctx);
            if (!fromWireAll(m, ctx, realm, params)) return fail(m.seq, kUnreachableHostObject);
            JSObjectRef fn = object;
            JSObjectRef self = nullptr;
            if (!m.name.empty()) {
                JSValueRef member = JSObjectGetProperty(ctx, object, JsString(m.name).get(), &exception);
                if (exception) return answer(m.seq, ctx, nullptr, exception, realm);
                if (!JSValueIsObject(ctx, member) || !JSObjectIsFunction(ctx, const_cast<JSObjectRef>(member)))
                    return fail(m.seq, (m.name + " is not a function.").c_str());
                fn = const_cast<JSObjectRef>(member);
                self = object;
            } else if (!JSObjectIsFunction(ctx, object)) {
                return fail(m.seq, "The object is not a function.");
            }
            JSValueRef v = JSObjectCallAsFunction(ctx, fn, self, params.size(), params.data(), &exception);
            return answer(m.seq, ctx, v, exception, realm);
        }
        case wire::Kind::ObjValue: {
            const ProtectedValue* primitiveOf = helper(realm, &Realm::primitiveOf);
            if (!primitiveOf) return fail(m.seq, "The page has gone.");
            JSValueRef arg = object;
            JSValueRef v = JSObjectCallAsFunction(ctx, primitiveOf->object(), nullptr, 1, &arg, &exception);
            return answer(m.seq, ctx, v, exception, realm);
        }
        case wire::Kind::ObjText: {
            std::optional<std::string> text = textOf(ctx, object, &exception);
            if (!text) return answer(m.seq, ctx, nullptr, exception, realm);
            write(wire::encode(wire::Kind::Result, m.seq, 0, 0, {}, 0, {wire::makeString(*text)}));
            return;
        }
        default:
            return fail(m.seq, "Unknown request.");
        }
    }

    // The pending exception of a context as text, cleared so that it does not
    // leak into the call that is still running in the same context.
    static std::optional<std::string> takeException(JSCContext* ctx) {
        JSCException* ex = jsc_context_get_exception(ctx);
        if (!ex) return std::nullopt;
        const char* message = jsc_exception_get_message(ex);
        std::string text = message ? message : "Script error";
        jsc_context_clear_exception(ctx);
        return text;
    }

    // What an exception says: an error's message, anything else as text.
    static std::string exceptionText(JSContextRef ctx, JSValueRef exception) {
        if (JSValueIsObject(ctx, exception)) {
            JSValueRef message = JSObjectGetProperty(ctx, const_cast<JSObjectRef>(exception),
                                                     JsString("message").get(), nullptr);
            if (message && JSValueIsString(ctx, message)) return textOf(ctx, message, nullptr).value_or("");
        }
        return textOf(ctx, exception, nullptr).value_or("Script error");
    }

    const ProtectedValue* helper(uint64_t realm, ProtectedValue Realm::*which) {
        auto it = realms_.find(realm);
        if (it == realms_.end() || !(it->second.*which)) return nullptr;
        return &(it->second.*which);
    }

    // Calls a helper of the realm with one value; null when the realm is gone or it threw.
    JSValueRef callHelper(JSContextRef ctx, uint64_t realm, ProtectedValue Realm::*which, JSValueRef arg) {
        const ProtectedValue* fn = helper(realm, which);
        if (!fn) return nullptr;
        JSValueRef exception = nullptr;
        JSValueRef v = JSObjectCallAsFunction(ctx, fn->object(), nullptr, 1, &arg, &exception);
        return exception ? nullptr : v;
    }

    wire::WireValue toWire(JSContextRef ctx, JSValueRef v, uint64_t realm) {
        switch (v ? JSValueGetType(ctx, v) : kJSTypeUndefined) {
        case kJSTypeUndefined:
            return wire::makeUndefined();
        case kJSTypeNull:
            return wire::makeNull();
        case kJSTypeBoolean:
            return wire::makeBool(JSValueToBoolean(ctx, v));
        case kJSTypeNumber: {
            const double d = JSValueToNumber(ctx, v, nullptr);
            if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) && !(d == 0 && std::signbit(d)))
                return wire::makeInt(static_cast<int32_t>(d));
            return wire::makeDouble(d);
        }
        case kJSTypeString:
            return wire::makeString(textOf(ctx, v, nullptr).value_or(""));
        default:
            break;
        }
        if (JSValueRef id = callHelper(ctx, realm, &Realm::hostIdOf, v)) {
            const double d = JSValueToNumber(ctx, id, nullptr);
            if (d >= 0) return wire::makeHostObject(static_cast<uint64_t>(d));
        }
        // A Date travels as its time value, as an automation date does.
        if (JSValueRef ms = callHelper(ctx, realm, &Realm::timeOf, v); ms && JSValueIsNumber(ctx, ms))
            return wire::makeDate(JSValueToNumber(ctx, ms, nullptr));
        JSObjectRef object = JSValueToObject(ctx, v, nullptr);
        if (!object) return wire::makeUndefined();
        const uint64_t handle = ++nextObject_;
        objects_[handle] = HeldObject{ProtectedValue(ctx, object), realm};
        return wire::makePageObject(handle, JSObjectIsFunction(ctx, object));
    }

    // The arguments of a request as values for a page; false when one of them
    // cannot be made there (see fromWire), and then nothing of the rest is held either.
    bool fromWireAll(const wire::Message& m, JSContextRef ctx, uint64_t realm, ProtectedArgs& out) {
        for (size_t i = 0; i < m.args.size(); ++i) {
            JSValueRef v = fromWire(ctx, m.args[i], realm, nullptr);
            if (!v) {
                giveBack(std::span(m.args).subspan(i + 1));
                return false;
            }
            out.push(v);
        }
        return true;
    }

    // A value for a page. Null when a host object cannot be given to this
    // document (it is gone, or never had the helpers); the host's count of that
    // delivery is given back at once, so nothing stays held for it.
    JSValueRef fromWire(JSContextRef ctx, const wire::WireValue& w, uint64_t realm, JSValueRef methodMark) {
        switch (w.tag) {
        case wire::Tag::Null:
            return JSValueMakeNull(ctx);
        case wire::Tag::Bool:
            return JSValueMakeBoolean(ctx, w.flag);
        case wire::Tag::Int:
            return JSValueMakeNumber(ctx, w.integer);
        case wire::Tag::Double:
            return JSValueMakeNumber(ctx, w.number);
        case wire::Tag::String:
            return JSValueMakeString(ctx, JsString(w.text).get());
        case wire::Tag::Date:
            if (JSValueRef date = callHelper(ctx, realm, &Realm::makeDate, JSValueMakeNumber(ctx, w.number)))
                return date;
            break;
        case wire::Tag::PageObject: {
            auto it = objects_.find(w.handle);
            if (it != objects_.end()) return it->second.value.get();
            break;
        }
        case wire::Tag::HostObject:
            if (JSValueRef made = makeHost(realm, ctx, w.handle)) return made;
            giveBackHost(w.handle);
            return nullptr;
        case wire::Tag::Method:
            if (methodMark) return methodMark;
            break;
        default:
            break;
        }
        return JSValueMakeUndefined(ctx);
    }

    // The host counts each delivery of a host object until it is given back.
    void giveBackHost(uint64_t host) { write(wire::encode(wire::Kind::HostRelease, 0, 0, host, {}, 1)); }

    // Gives back what values no document takes delivered (an answer, the rest of a request).
    void giveBack(std::span<const wire::WireValue> values) {
        for (const wire::WireValue& v : values) {
            if (v.tag == wire::Tag::HostObject) giveBackHost(v.handle);
        }
    }

    // The calling document still shows: its realm is there and its page still shows
    // the main document it belongs to.
    bool current(const Binding& caller) const {
        auto document = documents_.find(caller.page);
        return realms_.count(caller.realm) && document != documents_.end() && document->second == caller.document;
    }

    static Reply gone() {
        Reply r;
        r.error = kDisconnected;
        r.description = kDocumentGone;
        return r;
    }

    JSValueRef makeHost(uint64_t realm, JSContextRef ctx, uint64_t host) {
        JSValueRef proxy = callHelper(ctx, realm, &Realm::makeHost, JSValueMakeNumber(ctx, static_cast<double>(host)));
        if (!proxy || !JSValueIsObject(ctx, proxy) || !JSObjectIsFunction(ctx, const_cast<JSObjectRef>(proxy)))
            return nullptr;
        ++realms_[realm].hostDeliveries[host];
        return proxy;
    }

    static JSClassRef nativeClass() {
        static JSClassRef cls = [] {
            JSClassDefinition def = kJSClassDefinitionEmpty;
            def.className = "native";
            def.callAsFunction = onNative;
            def.finalize = [](JSObjectRef object) { g_free(JSObjectGetPrivate(object)); };
            return JSClassCreate(&def);
        }();
        return cls;
    }

    static JSValueRef onNative(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t argc,
                               const JSValueRef argv[], JSValueRef* exception) {
        ExtensionState* s = state();
        auto* binding = static_cast<Binding*>(JSObjectGetPrivate(function));
        if (!s || !binding) return JSValueMakeUndefined(ctx);
        return s->native(ctx, argc, argv, exception, *binding);
    }

    static std::string text(JSContextRef ctx, JSValueRef v) { return textOf(ctx, v, nullptr).value_or(""); }

    static int32_t toInt32(JSContextRef ctx, JSValueRef v) {
        const double d = JSValueToNumber(ctx, v, nullptr);
        return std::isfinite(d) && d >= INT32_MIN && d <= INT32_MAX ? static_cast<int32_t>(d) : 0;
    }

    // The items of a script array as wire values; nullopt when they are more than one
    // message may carry (the host would take such a message for a broken channel).
    std::optional<std::vector<wire::WireValue>> arrayToWire(JSContextRef ctx, JSValueRef array, uint64_t realm) {
        std::vector<wire::WireValue> out;
        if (!JSValueIsArray(ctx, array)) return out;
        JSObjectRef items = const_cast<JSObjectRef>(array);
        const int32_t n = toInt32(ctx, JSObjectGetProperty(ctx, items, lengthName(), nullptr));
        if (n > 0 && static_cast<uint32_t>(n) > wire::kMaxValues) return std::nullopt;
        out.reserve(static_cast<size_t>(std::max(n, 0)));
        for (int32_t i = 0; i < n; ++i) {
            out.push_back(toWire(ctx, JSObjectGetPropertyAtIndex(ctx, items, static_cast<unsigned>(i), nullptr), realm));
        }
        return out;
    }

    static JSStringRef lengthName() {
        static const JsString name("length");
        return name.get();
    }

    JSValueRef native(JSContextRef ctx, size_t argc, const JSValueRef argv[], JSValueRef* exception,
                      const Binding& b) {
        auto argAt = [&](size_t i) { return i < argc ? argv[i] : JSValueMakeUndefined(ctx); };
        const int op = toInt32(ctx, argAt(0));
        if (op == kOpErrorNumber) return JSValueMakeNumber(ctx, lastError_);
        if (closed_) return raise(ctx, exception, kDisconnected, "The host has closed the connection.");
        // Script of a document that has gone (still running, say, after a call of it was
        // answered) reaches nothing: the host's objects now serve the page's new document.
        if (op != kOpRelease && !current(b)) return raise(ctx, exception, kDisconnected, kDocumentGone);
        Reply r;
        JSValueRef mark = nullptr;
        switch (op) {
        case kOpCall: {
            WebKitWebPage* page = webkit_web_extension_get_page(ext_, b.page);
            const char* uri = page ? webkit_web_page_get_uri(page) : nullptr;
            std::optional<std::vector<wire::WireValue>> list = arrayToWire(ctx, argAt(2), b.realm);
            if (!list) return raise(ctx, exception, kBadParamCount, kTooManyArguments);
            const std::string name = text(ctx, argAt(1));
            r = roundTrip(wire::Kind::Call, b, b.document, name, *list, uri ? uri : "");
            break;
        }
        case kOpGet:
            mark = argAt(3);
            r = roundTrip(wire::Kind::HostGet, b, hostId(ctx, argAt(1)), text(ctx, argAt(2)), {});
            // Reading a name the object does not know gives undefined, as late binding did.
            if (r.error == static_cast<int32_t>(0x80020006)) return JSValueMakeUndefined(ctx);
            break;
        case kOpPut:
            r = roundTrip(wire::Kind::HostPut, b, hostId(ctx, argAt(1)), text(ctx, argAt(2)),
                          {toWire(ctx, argAt(3), b.realm)});
            break;
        case kOpInvoke: {
            std::optional<std::vector<wire::WireValue>> list = arrayToWire(ctx, argAt(3), b.realm);
            if (!list) return raise(ctx, exception, kBadParamCount, kTooManyArguments);
            r = roundTrip(wire::Kind::HostCall, b, hostId(ctx, argAt(1)), text(ctx, argAt(2)), *list);
            break;
        }
        case kOpRelease: {
            const uint64_t host = hostId(ctx, argAt(1));
            const int32_t count = toInt32(ctx, argAt(2));
            // A finaliser of a document that has gone: its holdings were given back then.
            auto realm = realms_.find(b.realm);
            if (realm == realms_.end()) return JSValueMakeUndefined(ctx);
            auto held = realm->second.hostDeliveries.find(host);
            if (held == realm->second.hostDeliveries.end() || count <= 0) return JSValueMakeUndefined(ctx);
            const int32_t given = std::min(count, held->second);
            if ((held->second -= given) <= 0) realm->second.hostDeliveries.erase(held);
            write(wire::encode(wire::Kind::HostRelease, 0, b.page, host, {}, given));
            return JSValueMakeUndefined(ctx);
        }
        default:
            return raise(ctx, exception, static_cast<int32_t>(0x80004005), "Unknown operation.");
        }
        if (r.error != 0) return raise(ctx, exception, r.error, r.description);
        if (!r.value) return JSValueMakeUndefined(ctx);
        if (JSValueRef v = fromWire(ctx, *r.value, b.realm, mark)) return v;
        return raise(ctx, exception, static_cast<int32_t>(0x80004005), kUnreachableHostObject);
    }

    static uint64_t hostId(JSContextRef ctx, JSValueRef v) {
        const double d = JSValueToNumber(ctx, v, nullptr);
        return d > 0 ? static_cast<uint64_t>(d) : 0;
    }

    JSValueRef raise(JSContextRef ctx, JSValueRef* exception, int32_t number, const std::string& description) {
        lastError_ = number;
        JSValueRef message = JSValueMakeString(ctx, JsString(description).get());
        *exception = JSObjectMakeError(ctx, 1, &message, nullptr);
        return JSValueMakeUndefined(ctx);
    }

public:
    static ExtensionState*& state() {
        static ExtensionState* instance = nullptr;
        return instance;
    }

private:
    WebKitWebExtension* ext_;
    int fd_;
    const std::string token_;
    guint watch_ = 0;
    guint idleServe_ = 0;
    // The host's own world: its scripts learn there which page they run in, and the frame
    // load listener lives there. Lives as long as the process.
    WebKitScriptWorld* hostWorld_ = webkit_script_world_new_with_name(wire::kHostWorldName);
    bool closed_ = false;
    OriginPolicy policy_;
    std::vector<std::string> members_;
    wire::FrameReader reader_;
    BriefPoll answerPoll_{kAnswerPollUs};
    uint32_t nextSeq_ = 0;
    std::unordered_map<uint32_t, wire::Message> results_;
    std::set<uint32_t> pending_;    // requests of this process still without their answer
    std::set<uint32_t> waiting_;    // of those, the calls the host said wait on its loop
    std::set<uint32_t> abandoned_;  // calls whose page went while they waited
    std::unordered_map<uint64_t, HeldObject> objects_;
    uint64_t nextObject_ = 0;
    std::unordered_map<uint64_t, Realm> realms_;
    std::unordered_map<uint64_t, uint64_t> frameRealms_;  // frame -> its document's realm
    std::unordered_map<WebKitFrame*, uint64_t> watchedFrames_;  // frames whose going is watched
    uint64_t nextRealm_ = 0;
    std::unordered_map<WebKitWebPage*, uint64_t> pages_;
    std::unordered_map<uint64_t, uint64_t> documents_;  // page -> its main document's number
    uint64_t nextDocument_ = 0;
    int32_t lastError_ = 0;
};

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
    if (ExtensionState* s = ExtensionState::state()) s->pageCreated(page);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (ExtensionState* s = ExtensionState::state()) s->windowObjectCleared(world, page, frame);
}

}  // namespace
}  // namespace platform::browser::webext

using platform::browser::webext::ExtensionState;
namespace wire = platform::browser::wire;

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* ext,
                                                                                const GVariant* constData) {
    auto* data = const_cast<GVariant*>(constData);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(uasas)"))) {
        g_warning("page bridge: extension started without its settings");
        return;
    }
    guint32 version = 0;
    GVariantIter* rulesIter = nullptr;
    GVariantIter* membersIter = nullptr;
    g_variant_get(data, "(uasas)", &version, &rulesIter, &membersIter);
    std::vector<std::string> rules, members;
    const gchar* s = nullptr;
    while (g_variant_iter_next(rulesIter, "&s", &s)) rules.emplace_back(s);
    while (g_variant_iter_next(membersIter, "&s", &s)) members.emplace_back(s);
    g_variant_iter_free(rulesIter);
    g_variant_iter_free(membersIter);
    if (version != wire::kProtocolVersion) {
        g_warning("page bridge: protocol %u expected, host speaks %u", wire::kProtocolVersion, version);
        return;
    }

    // The channel's token: what this process's pages announce themselves with, known to
    // the UI process alone.
    unsigned char secret[16];
    if (getrandom(secret, sizeof secret, 0) != static_cast<ssize_t>(sizeof secret)) {
        g_warning("page bridge: no random bytes for the channel: %s", g_strerror(errno));
        return;
    }
    std::string token;
    for (const unsigned char b : secret) {
        token += "0123456789abcdef"[b >> 4];
        token += "0123456789abcdef"[b & 15];
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        g_warning("page bridge: socketpair failed: %s", g_strerror(errno));
        return;
    }
    // The UI end travels over WebKit's own IPC: no socket anyone else could connect to.
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);
    WebKitUserMessage* msg = webkit_user_message_new_with_fd_list(
        wire::kChannelMessageName, g_variant_new("(us)", wire::kProtocolVersion, token.c_str()), list);
    g_object_unref(list);
    webkit_web_extension_send_message_to_context(ext, msg, nullptr, nullptr, nullptr);

    // Lives as long as the web process.
    static ExtensionState state(ext, fds[0], std::move(token), platform::browser::OriginPolicy(rules),
                                std::move(members));
    ExtensionState::state() = &state;
    g_signal_connect(ext, "page-created", G_CALLBACK(platform::browser::webext::onPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(platform::browser::webext::onWindowObjectCleared), nullptr);
}
