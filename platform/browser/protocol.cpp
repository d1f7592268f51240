/*
 * Encodes and decodes the frames the two processes exchange. encode writes an 8-byte header
 * (payload length, then a marker word), followed by kind, seq, page, handle, name, detail, error
 * and a counted list of tagged values, all in the machine's byte order. FrameReader buffers stream
 * bytes and checks each header before waiting for the whole frame. It then decodes the payload
 * with a bounds-checked Reader whose failure flag stays set, so one check after many reads is
 * enough. A frame must be consumed to its last byte; a short or overlong payload marks the stream
 * corrupt.
 */
#include "platform/browser/protocol.h"

#include <glib.h>

#include <cstring>
#include <type_traits>
#include <utility>

namespace platform::browser::wire {
namespace {

// The header is the length word and this marker, 4 bytes each. Checking the marker on every frame
// means a stream that has lost its place is reported as corrupt rather than read as a length.
constexpr uint32_t kFrameMagic = 0x48424332;  // header word 2: marks a frame start
constexpr size_t kHeaderBytes = 8;

WireValue tagged(Tag tag) {
    WireValue v;
    v.tag = tag;
    return v;
}

// Text fields are shown and compared as UTF-8; the bytes of String values are not.
std::string validText(std::string_view text) {
    // Valid UTF-8 without NUL passes unchanged; anything else is rebuilt by g_utf8_make_valid and
    // copied as a C string.
    if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr) &&
        text.find('\0') == std::string_view::npos) {
        return std::string(text);
    }
    gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    std::string out = fixed;
    g_free(fixed);
    return out;
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    // Appends the raw bytes of a trivially copyable value, so width and byte order are those of
    // the machine; bytes writes a 32-bit length followed by the bytes themselves.
    template <typename T>
    void put(T v) {
        static_assert(std::is_trivially_copyable_v<T>);
        out_.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
    void bytes(std::string_view s) {
        put(static_cast<uint32_t>(s.size()));
        out_.append(s);
    }

private:
    std::string& out_;
};

// Reads fields from one frame's payload; any read past its end marks it bad.
class Reader {
public:
    Reader(const char* data, size_t size) : p_(data), end_(data + size) {}
    template <typename T>
    T get() {
        // A short read returns a zero value and sets bad_. The flag stays set even when later,
        // smaller reads fit, so callers check it only once at the end.
        T v{};
        if (static_cast<size_t>(end_ - p_) < sizeof v) {
            bad_ = true;
            return v;
        }
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    std::string bytes() {
        const uint32_t n = get<uint32_t>();
        // bad_ is checked first so that a failed length read, which yields 0, is not taken as an
        // empty string.
        if (bad_ || static_cast<size_t>(end_ - p_) < n) {
            bad_ = true;
            return {};
        }
        std::string s(p_, n);
        p_ += n;
        return s;
    }
    bool bad() const { return bad_; }
    bool atEnd() const { return p_ == end_; }
    size_t left() const { return static_cast<size_t>(end_ - p_); }

private:
    const char* p_;
    const char* end_;
    bool bad_ = false;
};

// The tag byte comes first, then only the fields that tag uses; Undefined, Null and Method are the
// tag alone.
void writeValue(Writer& w, const WireValue& v) {
    w.put(static_cast<uint8_t>(v.tag));
    switch (v.tag) {
    case Tag::Bool:
        w.put(static_cast<uint8_t>(v.flag));
        break;
    case Tag::Int:
        w.put(v.integer);
        break;
    case Tag::Double:
    case Tag::Date:
        w.put(v.number);
        break;
    case Tag::String:
        w.bytes(v.text);
        break;
    case Tag::PageObject:
        w.put(v.handle);
        w.put(static_cast<uint8_t>(v.flag));
        break;
    case Tag::HostObject:
        w.put(v.handle);
        break;
    case Tag::Undefined:
    case Tag::Null:
    case Tag::Method:
        break;
    }
}

// An unknown tag byte fails at once; otherwise success depends on whether every read stayed in
// bounds.
bool readValue(Reader& r, WireValue& v) {
    v.tag = static_cast<Tag>(r.get<uint8_t>());
    switch (v.tag) {
    case Tag::Bool:
        v.flag = r.get<uint8_t>() != 0;
        break;
    case Tag::Int:
        v.integer = r.get<int32_t>();
        break;
    case Tag::Double:
    case Tag::Date:
        v.number = r.get<double>();
        break;
    case Tag::String:
        v.text = r.bytes();
        break;
    case Tag::PageObject:
        v.handle = r.get<uint64_t>();
        v.flag = r.get<uint8_t>() != 0;
        break;
    case Tag::HostObject:
        v.handle = r.get<uint64_t>();
        break;
    case Tag::Undefined:
    case Tag::Null:
    case Tag::Method:
        break;
    default:
        return false;
    }
    return !r.bad();
}

}  // namespace

// Each maker sets the tag and only the field that tag uses; the other fields keep their defaults.
WireValue makeUndefined() { return tagged(Tag::Undefined); }
WireValue makeNull() { return tagged(Tag::Null); }
WireValue makeBool(bool v) {
    WireValue w = tagged(Tag::Bool);
    w.flag = v;
    return w;
}
WireValue makeInt(int32_t v) {
    WireValue w = tagged(Tag::Int);
    w.integer = v;
    return w;
}
WireValue makeDouble(double v) {
    WireValue w = tagged(Tag::Double);
    w.number = v;
    return w;
}
WireValue makeString(std::string_view v) {
    WireValue w = tagged(Tag::String);
    w.text = v;
    return w;
}
WireValue makeDate(double ms) {
    WireValue w = tagged(Tag::Date);
    w.number = ms;
    return w;
}
WireValue makePageObject(uint64_t h, bool callable) {
    WireValue w = tagged(Tag::PageObject);
    w.handle = h;
    w.flag = callable;
    return w;
}
WireValue makeHostObject(uint64_t h) {
    WireValue w = tagged(Tag::HostObject);
    w.handle = h;
    return w;
}
WireValue makeMethodMark() { return tagged(Tag::Method); }

std::string encode(Kind kind, uint32_t seq, uint64_t page, uint64_t handle, std::string_view name,
                   int32_t error, const std::vector<WireValue>& args, std::string_view detail) {
    // The header is reserved as zeros and filled in once the payload, and so its length, is known.
    std::string frame(kHeaderBytes, '\0');
    Writer w(frame);
    w.put(static_cast<uint8_t>(kind));
    w.put(seq);
    w.put(page);
    w.put(handle);
    w.bytes(validText(name));
    w.bytes(validText(detail));
    w.put(error);
    w.put(static_cast<uint32_t>(args.size()));
    for (const WireValue& v : args) writeValue(w, v);
    // The length counts the payload only, not the 8 header bytes.
    const uint32_t len = static_cast<uint32_t>(frame.size() - kHeaderBytes);
    std::memcpy(frame.data(), &len, 4);
    std::memcpy(frame.data() + 4, &kFrameMagic, 4);
    return frame;
}

// With 3 bytes buffered it asks for 5 more header bytes; with a header saying 100 and 50 bytes
// buffered, it asks for 108 - 50 = 58. The marker is not checked here.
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
    // The header is checked before the payload arrives, so a bad marker or an oversized length
    // closes the channel without buffering up to that length.
    if (magic != kFrameMagic || len > kMaxFrameBytes) {
        corrupt = true;
        return std::nullopt;
    }
    if (have < kHeaderBytes + len) return std::nullopt;

    Reader r(buffer_.data() + start_ + kHeaderBytes, len);
    Message m;
    m.kind = static_cast<Kind>(r.get<uint8_t>());
    m.seq = r.get<uint32_t>();
    m.page = r.get<uint64_t>();
    m.handle = r.get<uint64_t>();
    m.name = r.bytes();
    m.detail = r.bytes();
    m.error = r.get<int32_t>();
    const uint32_t count = r.get<uint32_t>();
    // Every value takes at least its tag byte (a count beyond that is a lie), and no
    // message carries more than kMaxValues.
    bool valuesRead = !r.bad() && count <= r.left() && count <= kMaxValues;
    if (valuesRead) {
        // The vector is sized only after the count has passed both bounds, so a false count cannot
        // force a huge allocation.
        m.args.resize(count);
        for (WireValue& v : m.args) {
            if (!(valuesRead = readValue(r, v))) break;
        }
    }
    // Trailing bytes are corrupt just as missing ones are; start_ is left unchanged, so a refused
    // frame is never consumed.
    if (!valuesRead || r.bad() || !r.atEnd()) {
        corrupt = true;
        return std::nullopt;
    }
    // Consumed frames are dropped lazily. The buffer is cleared when it empties; otherwise it is
    // compacted only when more than 1 MiB and more than half of it are spent, which spreads the
    // cost of the erase over many frames.
    start_ += kHeaderBytes + len;
    if (start_ == buffer_.size()) {
        buffer_.clear();
        start_ = 0;
    } else if (start_ > (1u << 20) && start_ > buffer_.size() / 2) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    return m;
}

}  // namespace platform::browser::wire
