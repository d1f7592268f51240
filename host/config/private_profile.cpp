#include "host/config/private_profile.h"

#include <cstdint>

#include "host/config/atomic_file.h"
#include "host/config/profile_error.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace halvane {

namespace text = platform::text;

namespace {

enum class LineKind { Blank, Comment, Section, Key, Other };

struct ParsedLine {
    LineKind kind = LineKind::Other;
    std::string_view name;   // section or key name
    std::string_view value;  // key value (trimmed)
};

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

ParsedLine parseLine(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return {LineKind::Blank, {}, {}};
    if (t.front() == ';') return {LineKind::Comment, {}, {}};
    if (t.front() == '[') {
        const size_t close = t.rfind(']');
        const std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
        return {LineKind::Section, trim(name), {}};
    }
    const size_t equals = t.find('=');
    if (equals == std::string_view::npos) return {LineKind::Other, {}, {}};
    return {LineKind::Key, trim(t.substr(0, equals)), trim(t.substr(equals + 1))};
}

std::string profileValue(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // Cut at a character boundary.
    size_t pos = 0;
    for (size_t count = 0; pos < value.size() && count < PrivateProfile::kMaxValueLength; ++count) {
        text::decodeUtf8(value, pos);
    }
    return std::string(value.substr(0, pos));
}

bool hasNonAscii(std::string_view bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

void refuseLineBreaks(std::string_view what, std::string_view s) {
    if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw ProfileError(std::string(what) + " holds a line break or NUL and cannot be stored");
    }
}

}  // namespace

PrivateProfile PrivateProfile::parse(std::string_view bytes) {
    PrivateProfile profile;
    profile.encoding_ = hasNonAscii(bytes) && text::isValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Cp936;
    if (profile.encoding_ == Encoding::Utf8 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        profile.bom_ = "\xEF\xBB\xBF";
        bytes.remove_prefix(3);
    }
    while (!bytes.empty()) {
        Line line;
        const size_t newline = bytes.find('\n');
        std::string_view content = bytes.substr(0, newline);
        if (newline == std::string_view::npos) {
            bytes = {};
        } else {
            bytes.remove_prefix(newline + 1);
            line.ending = "\n";
            if (!content.empty() && content.back() == '\r') {
                content.remove_suffix(1);
                line.ending = "\r\n";
            }
        }
        line.raw = std::string(content);
        line.text = profile.encoding_ == Encoding::Utf8 ? line.raw : text::cp936ToUtf8Lossy(line.raw);
        profile.lines_.push_back(std::move(line));
    }
    return profile;
}

PrivateProfile PrivateProfile::load(const std::filesystem::path& file) {
    const auto bytes = readWholeFile(file);
    return bytes ? parse(*bytes) : PrivateProfile{};
}

std::optional<PrivateProfile::Range> PrivateProfile::findSection(std::string_view section) const {
    for (size_t i = 0; i < lines_.size(); ++i) {
        const ParsedLine header = parseLine(lines_[i].text);
        if (header.kind != LineKind::Section || !equalsIgnoringCase(header.name, section)) continue;
        size_t end = i + 1;
        while (end < lines_.size() && parseLine(lines_[end].text).kind != LineKind::Section) ++end;
        return Range{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> PrivateProfile::findKey(const Range& range, std::string_view key) const {
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const ParsedLine line = parseLine(lines_[i].text);
        if (line.kind == LineKind::Key && equalsIgnoringCase(line.name, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> PrivateProfile::readString(std::string_view section, std::string_view key) const {
    const auto range = findSection(section);
    if (!range) return std::nullopt;
    const auto index = findKey(*range, key);
    if (!index) return std::nullopt;
    return profileValue(parseLine(lines_[*index].text).value);
}

std::string PrivateProfile::readString(std::string_view section, std::string_view key,
                                       std::string_view fallback) const {
    auto value = readString(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

int32_t PrivateProfile::readInteger(std::string_view section, std::string_view key, int32_t fallback) const {
    const auto value = readString(section, key);
    if (!value) return fallback;
    return parseProfileInteger(*value).value_or(fallback);
}

std::vector<std::pair<std::string, std::string>> PrivateProfile::readSection(std::string_view section) const {
    std::vector<std::pair<std::string, std::string>> entries;
    const auto range = findSection(section);
    if (!range) return entries;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const ParsedLine line = parseLine(lines_[i].text);
        if (line.kind != LineKind::Key || line.name.empty()) continue;
        bool seen = false;
        for (const auto& entry : entries) seen = seen || equalsIgnoringCase(entry.first, line.name);
        if (!seen) entries.emplace_back(std::string(line.name), profileValue(line.value));
    }
    return entries;
}

std::string PrivateProfile::encode(const std::string& utf8) const {
    if (encoding_ == Encoding::Utf8) return utf8;
    try {
        return text::utf8ToCp936(utf8);
    } catch (const text::EncodingError&) {
        throw ProfileError("text cannot be stored in the file's CP936 encoding");
    }
}

void PrivateProfile::insertLine(size_t at, const std::string& utf8) {
    if (at > 0 && lines_[at - 1].ending.empty()) lines_[at - 1].ending = "\r\n";
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{encode(utf8), "\r\n", utf8});
}

void PrivateProfile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    refuseLineBreaks("section name", section);
    refuseLineBreaks("key name", key);
    refuseLineBreaks("value", value);
    if (section.find(']') != std::string_view::npos || trim(section).empty()) {
        throw ProfileError("invalid section name");
    }
    if (key.find('=') != std::string_view::npos || trim(key).empty() || trim(key).front() == ';' ||
        trim(key).front() == '[') {
        throw ProfileError("invalid key name");
    }
    if (!text::isValidUtf8(section) || !text::isValidUtf8(key) || !text::isValidUtf8(value)) {
        throw ProfileError("text is not valid UTF-8");
    }

    const auto range = findSection(section);
    if (!range) {
        if (!lines_.empty() && parseLine(lines_.back().text).kind != LineKind::Blank) {
            insertLine(lines_.size(), "");
        }
        insertLine(lines_.size(), "[" + std::string(section) + "]");
        insertLine(lines_.size(), std::string(key) + "=" + std::string(value));
        return;
    }
    if (const auto index = findKey(*range, key)) {
        Line& line = lines_[*index];
        // The key keeps the spelling the file gave it.
        const std::string text = std::string(parseLine(line.text).name) + "=" + std::string(value);
        line.raw = encode(text);
        line.text = text;
        return;
    }
    // After the section's last non-blank line, so blank separators stay before the next section.
    size_t at = range->end;
    while (at > range->header + 1 && parseLine(lines_[at - 1].text).kind == LineKind::Blank) --at;
    insertLine(at, std::string(key) + "=" + std::string(value));
}

std::string PrivateProfile::bytes() const {
    std::string out = bom_;
    for (const Line& line : lines_) {
        out += line.raw;
        out += line.ending;
    }
    return out;
}

void PrivateProfile::save(const std::filesystem::path& file) const { replaceFileAtomically(file, bytes()); }

std::optional<int32_t> parseProfileInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    uint64_t magnitude = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    }
    if (base == 16) {
        const auto bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(magnitude) : magnitude);
        return static_cast<int32_t>(bits);
    }
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

}  // namespace halvane
