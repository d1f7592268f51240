/*
 * Finds the location text for a dotted address in a binary data file, and converts between dotted
 * text and a packed 32-bit value. lookupLocality builds a key from the first three parts and reads
 * the index range from the file's 8-byte header. It binary-searches the 7-byte index entries (a
 * 4-byte start value, then a 3-byte record offset) and checks the record's 4-byte end value. It
 * then follows mode bytes 1 and 2 as redirections to the country and area texts. A missing file or
 * a bad header gives an empty string; most later read failures append kUnknownLocality to any text
 * already found.
 */
#include "peerclient/core/locality.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>

#include "peerclient/wire/byte_order.h"
#include "peerclient/wire/cp936.h"

namespace tarnlink {
namespace {

// append keeps the result under 512 bytes and skips any whole text that would not fit.
constexpr size_t kResultCapacity = 512;
constexpr size_t kMaxTextBytes = 39;
constexpr int kMaxRedirections = 8;
constexpr uint32_t kMaxScan = 1024;  // a text without a terminator this far is damage

// A decimal part: digits only (empty is 0), reduced modulo 256 digit by digit.
std::optional<uint32_t> parsePart(const char* begin, const char* end) {
    // "300" gives 3, then 30, then 300 % 256 = 44; reducing at every step keeps value from
    // overflowing.
    uint32_t value = 0;
    for (const char* p = begin; p < end; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        value = (value * 10 + static_cast<uint32_t>(*p - '0')) % 256;
    }
    return value;
}

// The first three dot-separated parts; `rest` points past the third dot.
bool parseThreeParts(const char* text, uint32_t (&parts)[3], const char*& rest) {
    const char* p = text;
    for (uint32_t& part : parts) {
        const char* dot = std::strchr(p, '.');
        // The text needs at least three dots: "1.2.3" fails at the third strchr.
        if (!dot) return false;
        auto value = parsePart(p, dot);
        if (!value) return false;
        part = *value;
        p = dot + 1;
    }
    rest = p;
    return true;
}

class DataFile {
public:
    explicit DataFile(const char* path) : file_(std::fopen(path, "rb"), &std::fclose) {}
    bool open() const { return file_ != nullptr; }
    bool read(uint32_t pos, uint8_t* out, size_t n) {
        if (std::fseek(file_.get(), static_cast<int64_t>(pos), SEEK_SET) != 0) return false;
        return std::fread(out, 1, n, file_.get()) == n;
    }
    std::optional<uint8_t> byte(uint32_t pos) {
        uint8_t b;
        if (!read(pos, &b, 1)) return std::nullopt;
        return b;
    }
    std::optional<uint32_t> u24(uint32_t pos) {
        uint8_t b[3];
        if (!read(pos, b, 3)) return std::nullopt;
        return wire::getU24(b);
    }

private:
    std::unique_ptr<FILE, int (*)(FILE*)> file_;
};

struct Text {
    std::string bytes;
    uint32_t end;  // position after the terminator
};

// Reads a text of at most 39 bytes starting at pos; a double-byte character cut by the
// limit is dropped. Damage (no bytes) gives nothing.
std::optional<Text> readText(DataFile& file, uint32_t pos) {
    Text t;
    uint32_t p = pos;
    for (;;) {
        auto b = file.byte(p);
        // The limit is checked after the byte is read, so a text scanned past 1024 bytes without a
        // zero counts as damage, as does the file ending.
        if (!b || p - pos > kMaxScan) return std::nullopt;
        ++p;
        if (*b == 0) break;
        // Bytes past 39 are skipped but still scanned, so end lands after the real terminator.
        if (t.bytes.size() < kMaxTextBytes) t.bytes.push_back(static_cast<char>(*b));
    }
    t.end = p;
    t.bytes.resize(wire::wholeCp936Length(t.bytes.data(), t.bytes.size()));
    return t;
}

class Lookup {
public:
    Lookup(DataFile& file, uint32_t key) : file_(file), key_(key) {}

    std::string run() {
        uint8_t header[8];
        if (!file_.read(0, header, 8)) return {};
        const uint32_t first = wire::getU32(header);
        const uint32_t last = wire::getU32(header + 4);
        if (last < first) return {};
        // The record at the last offset is searched too.
        const int64_t count = static_cast<int64_t>((last - first) / 7) + 1;
        int64_t lo = 0, hi = count;
        // lo stays on entry 0 or on an entry whose start is at most the key. The loop ends on the
        // last entry starting at or below the key, or on an exact match, which sets lo = hi.
        while (lo < hi - 1) {
            const int64_t mid = (lo + hi) / 2;
            auto start = indexStart(first, mid);
            if (!start) return unknown();
            if (*start > key_) {
                hi = mid;
            } else if (*start < key_) {
                lo = mid;
            } else {
                lo = hi = mid;
            }
        }
        uint8_t index[7];
        if (!file_.read(first + 7 * static_cast<uint32_t>(lo), index, 7)) return unknown();
        // Needed when the key lies below entry 0's start, which the search cannot rule out.
        if (key_ < wire::getU32(index)) return unknown();
        const uint32_t record = wire::getU24(index + 4);
        uint8_t endIp[4];
        // The record begins with the range's end value; a key past it falls in a gap between
        // ranges.
        if (!file_.read(record, endIp, 4) || key_ > wire::getU32(endIp)) return unknown();
        readFields(record + 4);
        return result_;
    }

private:
    std::optional<uint32_t> indexStart(uint32_t first, int64_t i) {
        uint8_t b[4];
        if (!file_.read(first + 7 * static_cast<uint32_t>(i), b, 4)) return std::nullopt;
        return wire::getU32(b);
    }

    std::string unknown() {
        append(kUnknownLocality);
        return result_;
    }

    void append(const std::string& text) {
        if (result_.size() + text.size() < kResultCapacity) result_ += text;
    }

    void readFields(uint32_t pos) {
        auto mode = file_.byte(pos);
        if (!mode) return (void)unknown();
        // Mode 1 redirects the whole record, so both country and area are read from the target.
        if (*mode == 1) {
            auto to = file_.u24(pos + 1);
            if (!to || !(mode = file_.byte(*to))) return (void)unknown();
            pos = *to;
        }
        std::optional<uint32_t> areaPos;
        // Mode 2 redirects only the country; the area then starts at the original place, just
        // after the mode byte and its 3-byte offset.
        if (*mode == 2) {
            auto to = file_.u24(pos + 1);
            if (!to || !(mode = file_.byte(*to))) return (void)unknown();
            areaPos = pos + 4;
            pos = *to;
        }
        if (*mode == 1 || *mode == 2) return (void)unknown();
        auto country = readText(file_, pos);
        if (!country) return (void)unknown();
        append(country->bytes);
        // The area starts after the country's terminator, even when the country was cut.
        pos = areaPos ? *areaPos : country->end;
        mode = file_.byte(pos);
        // Area redirections (mode 2) are followed for up to 8 hops; a ninth gives unknown.
        for (int depth = 0; mode && *mode == 2; ++depth) {
            auto to = file_.u24(pos + 1);
            if (depth == kMaxRedirections || !to) return (void)unknown();
            pos = *to;
            mode = file_.byte(pos);
        }
        if (!mode || *mode == 1) return (void)unknown();
        auto area = readText(file_, pos);
        if (!area) return (void)unknown();
        append(area->bytes);
    }

    DataFile& file_;
    uint32_t key_;
    std::string result_;
};

}  // namespace

std::string lookupLocality(const char* path, const char* text) {
    if (!text || std::strlen(text) > 15) return {};
    uint32_t parts[3];
    const char* rest;
    if (!parseThreeParts(text, parts, rest)) return {};
    // Only the first three parts form the key; the fourth part of the text is never parsed here.
    const uint32_t key = (parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | 5;
    DataFile file(path);
    if (!file.open()) return {};
    return Lookup(file, key).run();
}

uint32_t strToDwip(const char* text) {
    constexpr uint32_t kError = 0xFFFFFFFFu;
    // strnlen stops at 100, so a text that is too long is refused without scanning it to its end.
    if (!text || strnlen(text, 100) > 99) return kError;
    uint32_t parts[3];
    const char* rest;
    if (!parseThreeParts(text, parts, rest)) return kError;
    auto fourth = parsePart(rest, rest + std::strlen(rest));
    if (!fourth) return kError;
    return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (*fourth << 24);
}

std::string dwipToStr(uint32_t ip) {
    uint8_t b[4];
    std::memcpy(b, &ip, 4);
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

}  // namespace tarnlink
