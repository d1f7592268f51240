#include "platform/browser/protocol.h"

#include <cstring>
#include <utility>

namespace platform::browser::wire {
namespace {

constexpr uint32_t kFrameMagic = 0x48424331;  // header word 2: marks a frame start
constexpr size_t kHeaderBytes = 8;

GVariant* tagged(Tag tag, GVariant* payload) {
    return g_variant_new("(yv)", static_cast<guchar>(tag), payload);
}

}  // namespace

Message::Message(Message&& o) noexcept
    : kind(o.kind), seq(o.seq), page(o.page), handle(o.handle), name(std::move(o.name)),
      detail(std::move(o.detail)), error(o.error), args(std::exchange(o.args, nullptr)) {}

Message& Message::operator=(Message&& o) noexcept {
    if (this != &o) {
        if (args) g_variant_unref(args);
        kind = o.kind;
        seq = o.seq;
        page = o.page;
        handle = o.handle;
        name = std::move(o.name);
        detail = std::move(o.detail);
        error = o.error;
        args = std::exchange(o.args, nullptr);
    }
    return *this;
}

Message::~Message() {
    if (args) g_variant_unref(args);
}

size_t Message::argCount() const { return args ? g_variant_n_children(args) : 0; }

GVariant* Message::arg(size_t i) const {
    GVariant* boxed = g_variant_get_child_value(args, i);
    GVariant* inner = g_variant_get_variant(boxed);
    g_variant_unref(boxed);
    return inner;
}

GVariant* makeUndefined() { return tagged(Tag::Undefined, g_variant_new("()")); }
GVariant* makeNull() { return tagged(Tag::Null, g_variant_new("()")); }
GVariant* makeBool(bool v) { return tagged(Tag::Bool, g_variant_new_boolean(v)); }
GVariant* makeInt(int32_t v) { return tagged(Tag::Int, g_variant_new_int32(v)); }
GVariant* makeDouble(double v) { return tagged(Tag::Double, g_variant_new_double(v)); }
GVariant* makeString(std::string_view v) {
    // Bytes rather than "s": page strings may hold U+0000, which "s" cannot carry.
    return tagged(Tag::String, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, v.data(), v.size(), 1));
}
GVariant* makeDate(double ms) { return tagged(Tag::Date, g_variant_new_double(ms)); }
GVariant* makePageObject(uint64_t h, bool callable) {
    return tagged(Tag::PageObject, g_variant_new("(tb)", h, static_cast<gboolean>(callable)));
}
GVariant* makeHostObject(uint64_t h) { return tagged(Tag::HostObject, g_variant_new_uint64(h)); }
GVariant* makeMethodMark() { return tagged(Tag::Method, g_variant_new("()")); }

Tag valueTag(GVariant* value, GVariant** payload) {
    guchar tag = 0;
    g_variant_get(value, "(yv)", &tag, payload);
    return static_cast<Tag>(tag);
}

std::string_view stringBytes(GVariant* payload) {
    gsize n = 0;
    const void* data = g_variant_get_fixed_array(payload, &n, 1);
    return {static_cast<const char*>(data), n};
}

namespace {

// GVariant strings must be valid UTF-8 without NULs.
std::string validText(std::string_view text) {
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
        text.find('\0') == std::string_view::npos) {
        return std::string(text);
    }
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

}  // namespace

std::string encode(Kind kind, uint32_t seq, uint64_t page, uint64_t handle, std::string_view name,
                   int32_t error, GVariant* args, std::string_view detail) {
    if (!args) args = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
    const std::string safeName = validText(name);
    const std::string safeDetail = validText(detail);
    GVariant* msg = g_variant_ref_sink(g_variant_new("(yuttssi@av)", static_cast<guchar>(kind), seq, page, handle,
                                                     safeName.c_str(), safeDetail.c_str(), error, args));
    const size_t size = g_variant_get_size(msg);
    std::string frame(kHeaderBytes + size, '\0');
    const uint32_t len = static_cast<uint32_t>(size);
    std::memcpy(frame.data(), &len, 4);
    std::memcpy(frame.data() + 4, &kFrameMagic, 4);
    // Serialise into an aligned scratch buffer: GVariant requires 8-byte alignment.
    gpointer scratch = g_malloc(size ? size : 1);
    g_variant_store(msg, scratch);
    std::memcpy(frame.data() + kHeaderBytes, scratch, size);
    g_free(scratch);
    g_variant_unref(msg);
    return frame;
}

size_t FrameReader::missing() const {
    const size_t have = buffer_.size() - start_;
    if (have < kHeaderBytes) return kHeaderBytes - have;
    uint32_t len = 0;
    std::memcpy(&len, buffer_.data() + start_, 4);
    const size_t total = kHeaderBytes + len;
    return have >= total ? 0 : total - have;
}

std::optional<Message> FrameReader::next(bool& corrupt) {
    corrupt = false;
    const size_t have = buffer_.size() - start_;
    if (have < kHeaderBytes) return std::nullopt;
    uint32_t len = 0;
    uint32_t magic = 0;
    std::memcpy(&len, buffer_.data() + start_, 4);
    std::memcpy(&magic, buffer_.data() + start_ + 4, 4);
    if (magic != kFrameMagic || len > kMaxFrameBytes) {
        corrupt = true;
        return std::nullopt;
    }
    if (have < kHeaderBytes + len) return std::nullopt;

    // g_malloc is suitably aligned for any GVariant; the stream buffer is not.
    gpointer copy = g_malloc(len ? len : 1);
    std::memcpy(copy, buffer_.data() + start_ + kHeaderBytes, len);
    start_ += kHeaderBytes + len;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 20) && start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }

    GBytes* bytes = g_bytes_new_take(copy, len);
    GVariant* v = g_variant_ref_sink(
        g_variant_new_from_bytes(G_VARIANT_TYPE(kMessageType), bytes, FALSE));
    g_bytes_unref(bytes);

    Message m;
    guchar kind = 0;
    const gchar* name = nullptr;
    const gchar* detail = nullptr;
    g_variant_get(v, "(yutt&s&si@av)", &kind, &m.seq, &m.page, &m.handle, &name, &detail, &m.error, &m.args);
    m.kind = static_cast<Kind>(kind);
    m.name = name ? name : "";
    m.detail = detail ? detail : "";
    g_variant_unref(v);
    return m;
}

}  // namespace platform::browser::wire
