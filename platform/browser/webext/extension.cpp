// The web-process side of the page bridge: gives pages of allowed origins a
// synchronous window.external and serves the host's requests on page objects.
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <jsc/jsc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/browser/brief_poll.h"
#include "platform/browser/origin_policy.h"
#include "platform/browser/protocol.h"
#include "platform/browser/webext/prelude.h"

namespace platform::browser::webext {
namespace {

struct ValueUnref {
    void operator()(gpointer p) const { g_object_unref(p); }
};
using JsPtr = std::unique_ptr<JSCValue, ValueUnref>;
using ContextPtr = std::unique_ptr<JSCContext, ValueUnref>;

// One document of one frame: the prelude's helpers, held weakly (the document's
// window.external keeps them alive as long as the document), and the host
// objects the document holds. A document that goes away takes its finalisers
// with it, so its holdings are released for it; a finaliser of an old document
// that still runs later finds its realm gone and changes nothing.
struct Realm {
    uint64_t page = 0;
    uint64_t frame = 0;
    std::unique_ptr<JSCWeakValue, ValueUnref> makeHost;
    std::unique_ptr<JSCWeakValue, ValueUnref> hostIdOf;
    std::unique_ptr<JSCWeakValue, ValueUnref> makeDate;
    std::unique_ptr<JSCWeakValue, ValueUnref> timeOf;
    std::unique_ptr<JSCWeakValue, ValueUnref> primitiveOf;
    std::unordered_map<uint64_t, int32_t> hostDeliveries;
};

// A page object the host holds; a GC root until the host releases it.
struct HeldObject {
    JsPtr value;
    uint64_t realm = 0;
};

// Data bound to the native function of one document (C allocation: freed by JSC).
struct Binding {
    uint64_t page;
    uint64_t realm;
};

// How long a call polls for its answer before it blocks: most answers come
// within microseconds.
constexpr int64_t kAnswerPollUs = 50;

constexpr const char* kUnreachableHostObject = "The host object cannot be handed to this page.";

struct Reply {
    int32_t error = 0;
    std::string description;
    std::optional<wire::WireValue> value;  // when error == 0
};

// The state of this web process's end of the bridge; one per process, created
// when WebKit initialises the extension.
class ExtensionState {
public:
    ExtensionState(WebKitWebExtension* ext, int fd, OriginPolicy policy, std::vector<std::string> members)
        : ext_(ext), fd_(fd), policy_(std::move(policy)), members_(std::move(members)) {
        // May run inside itself: a call made by script the host runs through it can
        // wait in the loop (see waitLive), which must go on reading the channel.
        GSource* watch = g_unix_fd_source_new(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
        g_source_set_callback(watch, G_SOURCE_FUNC(onIdleReadable), this, nullptr);
        g_source_set_can_recurse(watch, TRUE);
        watch_ = g_source_attach(watch, nullptr);
        g_source_unref(watch);
    }

    void pageCreated(WebKitWebPage* page) {
        const uint64_t id = webkit_web_page_get_id(page);
        pages_[page] = id;
        g_object_weak_ref(G_OBJECT(page), onPageGone, this);
        write(wire::encode(wire::Kind::PageReady, 0, id, 0, {}, 0));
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
        ContextPtr ctx(webkit_frame_get_js_context_for_script_world(frame, world));
        Binding* binding = g_new(Binding, 1);
        binding->page = webkit_web_page_get_id(page);
        binding->realm = realmId;
        JsPtr native(jsc_value_new_function_variadic(ctx.get(), nullptr, G_CALLBACK(onNative), binding,
                                                     g_free, JSC_TYPE_VALUE));
        JsPtr install(jsc_context_evaluate_with_source_uri(ctx.get(), kPrelude, -1, "about:external", 1));
        std::vector<const char*> names;
        for (const std::string& m : members_) names.push_back(m.c_str());
        names.push_back(nullptr);
        JsPtr list(jsc_value_new_array_from_strv(ctx.get(), names.data()));
        JSCValue* params[] = {native.get(), list.get()};
        JsPtr helpers(jsc_value_function_callv(install.get(), 2, params));
        if (takeException(ctx.get())) return;
        Realm h;
        h.page = binding->page;
        h.frame = frameId;
        auto weak = [&](int i) {
            JsPtr v(jsc_value_object_get_property_at_index(helpers.get(), static_cast<guint>(i)));
            return std::unique_ptr<JSCWeakValue, ValueUnref>(jsc_weak_value_new(v.get()));
        };
        h.makeHost = weak(0);
        h.hostIdOf = weak(1);
        h.makeDate = weak(2);
        h.timeOf = weak(3);
        h.primitiveOf = weak(4);
        realms_[realmId] = std::move(h);
        frameRealms_[frameId] = realmId;
    }

private:
    // Tells the host when a frame's document (any origin) has loaded. The listener
    // lives in a world of its own: the page neither sees nor removes it.
    void watchFrameLoad(WebKitWebPage* page, WebKitFrame* frame) {
        if (closed_) return;
        if (!watchWorld_) watchWorld_ = webkit_script_world_new();
        ContextPtr ctx(webkit_frame_get_js_context_for_script_world(frame, watchWorld_));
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
                if (abandoned_.erase(m->seq)) continue;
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

    // Sends a message and blocks until its answer, serving the host's requests
    // (which may run page script and nest further calls) meanwhile.
    Reply roundTrip(wire::Kind kind, uint64_t page, uint64_t handle, const std::string& name,
                    const std::vector<wire::WireValue>& args, const std::string& detail = {}) {
        const uint32_t seq = ++nextSeq_;
        write(wire::encode(kind, seq, page, handle, name, 0, args, detail));
        pending_.insert(seq);
        struct Done {
            std::set<uint32_t>& pending;
            uint32_t seq;
            ~Done() { pending.erase(seq); }
        } done{pending_, seq};
        for (;;) {
            if (waiting_.erase(seq)) {
                if (!waitLive(seq, page)) {
                    Reply r;
                    r.error = static_cast<int32_t>(0x80010108);
                    r.description = "The page has gone.";
                    return r;
                }
            }
            auto it = results_.find(seq);
            if (it != results_.end()) {
                wire::Message m = std::move(it->second);
                results_.erase(it);
                Reply r;
                r.error = m.error;
                r.description = m.name;
                if (m.error == 0 && m.argCount() == 1) r.value = std::move(m.args[0]);
                serveLeftoversSoon();
                return r;
            }
            if (closed_) {
                Reply r;
                r.error = static_cast<int32_t>(0x80010108);
                r.description = "The host has closed the connection.";
                return r;
            }
            if (reader_.missing() != 0 && !awaitAnswer()) continue;
            serveBuffered(true);
        }
    }

    // The host's answer waits on a person or a worker: run the process's own loop
    // (the page's timers, events and network, the channel) until it comes. False
    // when the page went away meanwhile; its late answer is then dropped.
    bool waitLive(uint32_t seq, uint64_t page) {
        while (!closed_ && results_.count(seq) == 0) {
            if (!webkit_web_extension_get_page(ext_, page)) {
                abandoned_.insert(seq);
                return false;
            }
            g_main_context_iteration(nullptr, TRUE);
        }
        return true;
    }

    void answer(uint32_t seq, JSCContext* ctx, JSCValue* value, uint64_t realm) {
        if (std::optional<std::string> error = takeException(ctx)) {
            write(wire::encode(wire::Kind::Result, seq, 0, 0, *error, static_cast<int32_t>(0x80020009)));
            return;
        }
        write(wire::encode(wire::Kind::Result, seq, 0, 0, {}, 0, {toWire(value, realm)}));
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
            // Deprecated for site isolation, which this engine build does not use;
            // it also creates the frame's script context when no script has run yet.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
            WebKitFrame* frame = webkit_web_page_get_main_frame(page);
#pragma GCC diagnostic pop
            ContextPtr ctx(webkit_frame_get_js_context_for_script_world(frame, webkit_script_world_get_default()));
            JsPtr result(jsc_context_evaluate(ctx.get(), m.name.c_str(), static_cast<gssize>(m.name.size())));
            return answer(m.seq, ctx.get(), result.get(), realmOfFrame(webkit_frame_get_id(frame)));
        }
        auto it = objects_.find(m.handle);
        if (it == objects_.end()) return fail(m.seq, "The object is no longer available.");
        JsPtr object(JSC_VALUE(g_object_ref(it->second.value.get())));  // survives a release meanwhile
        const uint64_t realm = it->second.realm;
        JSCContext* ctx = jsc_value_get_context(object.get());
        switch (m.kind) {
        case wire::Kind::ObjGet: {
            JsPtr v(jsc_value_object_get_property(object.get(), m.name.c_str()));
            return answer(m.seq, ctx, v.get(), realm);
        }
        case wire::Kind::ObjPut: {
            if (m.argCount() != 1) return fail(m.seq, "A property takes one value.");
            std::vector<JsPtr> value = fromWireAll(m, ctx, realm);
            if (value.empty()) return fail(m.seq, kUnreachableHostObject);
            jsc_value_object_set_property(object.get(), m.name.c_str(), value[0].get());
            JsPtr undefinedValue(jsc_value_new_undefined(ctx));
            return answer(m.seq, ctx, undefinedValue.get(), realm);
        }
        case wire::Kind::ObjCall: {
            std::vector<JsPtr> held = fromWireAll(m, ctx, realm);
            if (held.size() != m.argCount()) return fail(m.seq, kUnreachableHostObject);
            std::vector<JSCValue*> params;
            for (const JsPtr& a : held) params.push_back(a.get());
            JsPtr v;
            if (m.name.empty()) {
                if (!jsc_value_is_function(object.get())) return fail(m.seq, "The object is not a function.");
                v.reset(jsc_value_function_callv(object.get(), static_cast<guint>(params.size()), params.data()));
            } else {
                v.reset(jsc_value_object_invoke_methodv(object.get(), m.name.c_str(),
                                                        static_cast<guint>(params.size()), params.data()));
            }
            return answer(m.seq, ctx, v.get(), realm);
        }
        case wire::Kind::ObjValue: {
            JSCValue* primitiveOf = helper(realm, &Realm::primitiveOf);
            if (!primitiveOf) return fail(m.seq, "The page has gone.");
            JsPtr fn(primitiveOf);
            JSCValue* arg = object.get();
            JsPtr v(jsc_value_function_callv(fn.get(), 1, &arg));
            return answer(m.seq, ctx, v.get(), realm);
        }
        case wire::Kind::ObjText: {
            GBytes* bytes = jsc_value_to_string_as_bytes(object.get());
            if (std::optional<std::string> error = takeException(ctx)) {
                if (bytes) g_bytes_unref(bytes);
                write(wire::encode(wire::Kind::Result, m.seq, 0, 0, *error, static_cast<int32_t>(0x80020009)));
                return;
            }
            gsize n = 0;
            const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &n)) : "";
            wire::WireValue value = wire::makeString(std::string_view(data, n));
            if (bytes) g_bytes_unref(bytes);
            write(wire::encode(wire::Kind::Result, m.seq, 0, 0, {}, 0, {value}));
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

    JSCValue* helper(uint64_t realm, std::unique_ptr<JSCWeakValue, ValueUnref> Realm::*which) {
        auto it = realms_.find(realm);
        if (it == realms_.end()) return nullptr;
        return jsc_weak_value_get_value((it->second.*which).get());
    }

    wire::WireValue toWire(JSCValue* v, uint64_t realm) {
        if (!v || jsc_value_is_undefined(v)) return wire::makeUndefined();
        if (jsc_value_is_null(v)) return wire::makeNull();
        if (jsc_value_is_boolean(v)) return wire::makeBool(jsc_value_to_boolean(v));
        if (jsc_value_is_number(v)) {
            const double d = jsc_value_to_double(v);
            if (d >= -2147483648.0 && d <= 2147483647.0 && d == std::floor(d) && !(d == 0 && std::signbit(d)))
                return wire::makeInt(static_cast<int32_t>(d));
            return wire::makeDouble(d);
        }
        if (jsc_value_is_string(v)) {
            GBytes* bytes = jsc_value_to_string_as_bytes(v);
            gsize n = 0;
            const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &n));
            wire::WireValue out = wire::makeString(std::string_view(data ? data : "", n));
            g_bytes_unref(bytes);
            return out;
        }
        if (JSCValue* idOf = helper(realm, &Realm::hostIdOf)) {
            JsPtr fn(idOf);
            JsPtr id(jsc_value_function_callv(fn.get(), 1, &v));
            const double d = jsc_value_to_double(id.get());
            if (d >= 0) return wire::makeHostObject(static_cast<uint64_t>(d));
        }
        // A Date travels as its time value, as an automation date does.
        if (JSCValue* timeOf = helper(realm, &Realm::timeOf)) {
            JsPtr fn(timeOf);
            JsPtr ms(jsc_value_function_callv(fn.get(), 1, &v));
            if (ms && jsc_value_is_number(ms.get())) return wire::makeDate(jsc_value_to_double(ms.get()));
        }
        const uint64_t handle = ++nextObject_;
        objects_[handle] = HeldObject{JsPtr(JSC_VALUE(g_object_ref(v))), realm};
        return wire::makePageObject(handle, jsc_value_is_function(v));
    }

    // The arguments of a request as values for a page; fewer than asked for when
    // one of them cannot be made there (see fromWire).
    std::vector<JsPtr> fromWireAll(const wire::Message& m, JSCContext* ctx, uint64_t realm) {
        std::vector<JsPtr> out;
        for (const wire::WireValue& a : m.args) {
            JsPtr v(fromWire(a, ctx, realm, nullptr));
            if (v) out.push_back(std::move(v));
        }
        return out;
    }

    // A value for a page: transfer full. Null when a host object cannot be given
    // to this document (it is gone, or never had the helpers); the host's count
    // of that delivery is given back at once, so nothing stays held for it.
    JSCValue* fromWire(const wire::WireValue& w, JSCContext* ctx, uint64_t realm, JSCValue* methodMark) {
        switch (w.tag) {
        case wire::Tag::Null:
            return jsc_value_new_null(ctx);
        case wire::Tag::Bool:
            return jsc_value_new_boolean(ctx, w.flag);
        case wire::Tag::Int:
            return jsc_value_new_number(ctx, w.integer);
        case wire::Tag::Double:
            return jsc_value_new_number(ctx, w.number);
        case wire::Tag::String: {
            GBytes* bytes = g_bytes_new(w.text.data(), w.text.size());
            JSCValue* out = jsc_value_new_string_from_bytes(ctx, bytes);
            g_bytes_unref(bytes);
            return out;
        }
        case wire::Tag::Date:
            if (JSCValue* make = helper(realm, &Realm::makeDate)) {
                JsPtr fn(make);
                JsPtr ms(jsc_value_new_number(ctx, w.number));
                JSCValue* arg = ms.get();
                return jsc_value_function_callv(fn.get(), 1, &arg);
            }
            break;
        case wire::Tag::PageObject: {
            auto it = objects_.find(w.handle);
            if (it != objects_.end()) return JSC_VALUE(g_object_ref(it->second.value.get()));
            break;
        }
        case wire::Tag::HostObject:
            if (JSCValue* made = makeHost(realm, ctx, w.handle)) return made;
            write(wire::encode(wire::Kind::HostRelease, 0, 0, w.handle, {}, 1));
            return nullptr;
        case wire::Tag::Method:
            if (methodMark) return JSC_VALUE(g_object_ref(methodMark));
            break;
        default:
            break;
        }
        return jsc_value_new_undefined(ctx);
    }

    JSCValue* makeHost(uint64_t realm, JSCContext* ctx, uint64_t host) {
        JSCValue* make = helper(realm, &Realm::makeHost);
        if (!make) return nullptr;
        JsPtr fn(make);
        JsPtr id(jsc_value_new_number(ctx, static_cast<double>(host)));
        JSCValue* arg = id.get();
        JsPtr proxy(jsc_value_function_callv(fn.get(), 1, &arg));
        if (takeException(ctx) || !proxy || !jsc_value_is_function(proxy.get())) return nullptr;
        ++realms_[realm].hostDeliveries[host];
        return proxy.release();
    }

    static JSCValue* onNative(GPtrArray* args, gpointer data) {
        return state()->native(args, *static_cast<Binding*>(data));
    }

    JSCValue* argAt(GPtrArray* args, guint i) {
        return i < args->len ? static_cast<JSCValue*>(g_ptr_array_index(args, i)) : nullptr;
    }

    std::string text(JSCValue* v) {
        if (!v) return {};
        gchar* s = jsc_value_to_string(v);
        std::string out = s ? s : "";
        g_free(s);
        return out;
    }

    std::vector<wire::WireValue> arrayToWire(JSCValue* array, uint64_t realm) {
        std::vector<wire::WireValue> out;
        if (array && jsc_value_is_array(array)) {
            JsPtr len(jsc_value_object_get_property(array, "length"));
            const int32_t n = jsc_value_to_int32(len.get());
            out.reserve(static_cast<size_t>(std::max(n, 0)));
            for (int32_t i = 0; i < n; ++i) {
                JsPtr item(jsc_value_object_get_property_at_index(array, static_cast<guint>(i)));
                out.push_back(toWire(item.get(), realm));
            }
        }
        return out;
    }

    JSCValue* native(GPtrArray* args, const Binding& b) {
        JSCContext* ctx = jsc_context_get_current();
        const int op = argAt(args, 0) ? jsc_value_to_int32(argAt(args, 0)) : 0;
        if (op == kOpErrorNumber) return jsc_value_new_number(ctx, lastError_);
        if (closed_) return raise(ctx, static_cast<int32_t>(0x80010108), "The host has closed the connection.");
        Reply r;
        JSCValue* mark = nullptr;
        switch (op) {
        case kOpCall: {
            WebKitWebPage* page = webkit_web_extension_get_page(ext_, b.page);
            const char* uri = page ? webkit_web_page_get_uri(page) : nullptr;
            std::vector<wire::WireValue> list = arrayToWire(argAt(args, 2), b.realm);
            const std::string name = text(argAt(args, 1));
            r = roundTrip(wire::Kind::Call, b.page, documents_[b.page], name, list, uri ? uri : "");
            break;
        }
        case kOpGet:
            mark = argAt(args, 3);
            r = roundTrip(wire::Kind::HostGet, b.page, hostId(argAt(args, 1)), text(argAt(args, 2)), {});
            // Reading a name the object does not know gives undefined, as late binding did.
            if (r.error == static_cast<int32_t>(0x80020006)) return jsc_value_new_undefined(ctx);
            break;
        case kOpPut: {
            r = roundTrip(wire::Kind::HostPut, b.page, hostId(argAt(args, 1)), text(argAt(args, 2)),
                          {toWire(argAt(args, 3), b.realm)});
            break;
        }
        case kOpInvoke:
            r = roundTrip(wire::Kind::HostCall, b.page, hostId(argAt(args, 1)), text(argAt(args, 2)),
                          arrayToWire(argAt(args, 3), b.realm));
            break;
        case kOpRelease: {
            const uint64_t host = hostId(argAt(args, 1));
            const int32_t count = jsc_value_to_int32(argAt(args, 2));
            // A finaliser of a document that has gone: its holdings were given back then.
            auto realm = realms_.find(b.realm);
            if (realm == realms_.end()) return jsc_value_new_undefined(ctx);
            auto held = realm->second.hostDeliveries.find(host);
            if (held == realm->second.hostDeliveries.end() || count <= 0) return jsc_value_new_undefined(ctx);
            const int32_t given = std::min(count, held->second);
            if ((held->second -= given) <= 0) realm->second.hostDeliveries.erase(held);
            write(wire::encode(wire::Kind::HostRelease, 0, b.page, host, {}, given));
            return jsc_value_new_undefined(ctx);
        }
        default:
            return raise(ctx, static_cast<int32_t>(0x80004005), "Unknown operation.");
        }
        if (r.error != 0) return raise(ctx, r.error, r.description);
        if (!r.value) return jsc_value_new_undefined(ctx);
        if (JSCValue* v = fromWire(*r.value, ctx, b.realm, mark)) return v;
        return raise(ctx, static_cast<int32_t>(0x80004005), kUnreachableHostObject);
    }

    static uint64_t hostId(JSCValue* v) {
        const double d = v ? jsc_value_to_double(v) : -1;
        return d > 0 ? static_cast<uint64_t>(d) : 0;
    }

    JSCValue* raise(JSCContext* ctx, int32_t number, const std::string& description) {
        lastError_ = number;
        jsc_context_throw(ctx, description.c_str());
        return jsc_value_new_undefined(ctx);
    }

public:
    static ExtensionState*& state() {
        static ExtensionState* instance = nullptr;
        return instance;
    }

private:
    WebKitWebExtension* ext_;
    int fd_;
    guint watch_ = 0;
    guint idleServe_ = 0;
    WebKitScriptWorld* watchWorld_ = nullptr;  // lives as long as the process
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

    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
        g_warning("page bridge: socketpair failed: %s", g_strerror(errno));
        return;
    }
    // The UI end travels over WebKit's own IPC: no socket anyone else could connect to.
    GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[1], 1);
    WebKitUserMessage* msg = webkit_user_message_new_with_fd_list(
        wire::kChannelMessageName, g_variant_new("(ui)", wire::kProtocolVersion, static_cast<gint32>(getpid())), list);
    g_object_unref(list);
    webkit_web_extension_send_message_to_context(ext, msg, nullptr, nullptr, nullptr);

    // Lives as long as the web process.
    static ExtensionState state(ext, fds[0], platform::browser::OriginPolicy(rules), std::move(members));
    ExtensionState::state() = &state;
    g_signal_connect(ext, "page-created", G_CALLBACK(platform::browser::webext::onPageCreated), nullptr);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(platform::browser::webext::onWindowObjectCleared), nullptr);
}
