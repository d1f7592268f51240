/*
 * Reads and edits ini files while keeping every untouched byte as it was. parse looks for a UTF-16
 * or UTF-8 byte order mark; without a UTF-16 mark it picks UTF-8 or CP936 by whether the bytes are
 * valid UTF-8. It then splits the content into lines, each holding its raw bytes, its ending and a
 * UTF-8 decoding. Lookups reparse the decoded text on every call: findSection finds a header and
 * its extent, findKey finds a key inside that extent, and names match ignoring ASCII case.
 * writeString edits or inserts lines in the file's own encoding, and bytes rebuilds the file from
 * the mark, the raw lines and their endings for save.
 */
#include "host/config/private_profile.h"

#include <cstdint>

#include "host/config/atomic_file.h"
#include "host/config/profile_error.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace halvane {

namespace text = platform::text;

namespace {

// Other covers non-blank lines that are neither a comment, a header nor a key, such as text
// without '='.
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

// Folds only ASCII A to Z, so names with any other letters must match byte for byte.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// Classified by the first non-blank character: ';' makes a comment, '[' a header, and otherwise
// the first '=' splits name from value. A name may be empty, as in "=x".
ParsedLine parseLine(std::string_view text) {
    const std::string_view t = trim(text);
    if (t.empty()) return {LineKind::Blank, {}, {}};
    if (t.front() == ';') return {LineKind::Comment, {}, {}};
    if (t.front() == '[') {
        // The last ']' closes the name, and a header without one still counts, taking the rest of
        // the line: "[URL" names URL, and "[a]b]" names "a]b".
        const size_t close = t.rfind(']');
        const std::string_view name = close == std::string_view::npos ? t.substr(1) : t.substr(1, close - 1);
        return {LineKind::Section, trim(name), {}};
    }
    const size_t equals = t.find('=');
    if (equals == std::string_view::npos) return {LineKind::Other, {}, {}};
    // Only the first '=' splits, so "k=a=b" gives value "a=b".
    return {LineKind::Key, trim(t.substr(0, equals)), trim(t.substr(equals + 1))};
}

// One matching pair of double or single quotes around the whole value is removed; a value that
// opens with ' and closes with " keeps both quotes.
std::string profileValue(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    // Cut at a character boundary.
    size_t pos = 0;
    // The limit is kMaxValueLength characters, not bytes.
    for (size_t count = 0; pos < value.size() && count < PrivateProfile::kMaxValueLength; ++count) {
        text::decodeUtf8(value, pos);
    }
    return std::string(value.substr(0, pos));
}

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";

bool littleEndian(PrivateProfile::Encoding e) { return e == PrivateProfile::Encoding::Utf16Le; }

// Joins the two bytes at `at` into one UTF-16 unit in the given byte order; the caller keeps at +
// 1 in range. In little-endian order, bytes 0x41 0x00 give unit 0x0041.
char16_t unitAt(std::string_view bytes, size_t at, bool little) {
    const auto lo = static_cast<unsigned char>(bytes[little ? at : at + 1]);
    const auto hi = static_cast<unsigned char>(bytes[little ? at + 1 : at]);
    return static_cast<char16_t>(hi << 8 | lo);
}

// The inverse of unitAt: each unit becomes two bytes, with the low byte first when little is set.
std::string utf16Bytes(std::u16string_view units, bool little) {
    std::string out;
    out.reserve(units.size() * 2);
    for (char16_t u : units) {
        const char lo = static_cast<char>(u & 0xFF);
        const char hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

void refuseLineBreaks(std::string_view what, std::string_view s) {
    // The explicit length 3 puts the NUL into the search set; a plain literal would end before it.
    if (s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        throw ProfileError(std::string(what) + " holds a line break or NUL and cannot be stored");
    }
}

}  // namespace

// UTF-16 marks are checked first. A UTF-8 mark is only stripped, and the rest is judged like an
// unmarked file, so a marked file whose bytes are not valid UTF-8 still becomes CP936.
PrivateProfile PrivateProfile::parse(std::string_view bytes) {
    PrivateProfile profile;
    for (const auto& [mark, encoding] : {std::pair{kUtf16LeMark, Encoding::Utf16Le},
                                         std::pair{kUtf16BeMark, Encoding::Utf16Be}}) {
        if (bytes.substr(0, mark.size()) != mark) continue;
        profile.bom_ = std::string(mark);
        profile.encoding_ = encoding;
        profile.splitUtf16Lines(bytes.substr(mark.size()));
        return profile;
    }
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
        profile.bom_ = std::string(kUtf8Mark);
        bytes.remove_prefix(kUtf8Mark.size());
    }
    // Valid UTF-8, which includes plain ASCII and empty input, is taken as UTF-8; anything else is
    // taken as CP936.
    profile.encoding_ = text::isValidUtf8(bytes) ? Encoding::Utf8 : Encoding::Cp936;
    profile.splitLines(bytes);
    return profile;
}

// Splits on LF and moves a CR just before it into the ending, so a file mixing CRLF and LF endings
// is written back as it came. A last line without LF gets an empty ending, and empty input gives
// no lines.
void PrivateProfile::splitLines(std::string_view bytes) {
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
        line.text = decode(line.raw);
        lines_.push_back(std::move(line));
    }
}

void PrivateProfile::splitUtf16Lines(std::string_view bytes) {
    const bool little = littleEndian(encoding_);
    // A stray last byte stays with the last line, so that it is written back as it was.
    const size_t whole = bytes.size() & ~size_t{1};
    size_t start = 0;
    for (size_t at = 0; at < whole; at += 2) {
        if (unitAt(bytes, at, little) != u'\n') continue;
        size_t end = at;
        Line line;
        // A CR unit just before the LF joins the ending; the end > start check keeps the search
        // inside this line. Units A CR LF give raw A and ending CR LF.
        if (end > start && unitAt(bytes, end - 2, little) == u'\r') end -= 2;
        line.raw = std::string(bytes.substr(start, end - start));
        line.ending = std::string(bytes.substr(end, at + 2 - end));
        line.text = decode(line.raw);
        lines_.push_back(std::move(line));
        start = at + 2;
    }
    // Bytes after the last LF, including a lone odd byte, become a final line with no ending.
    if (start < bytes.size()) {
        Line line;
        line.raw = std::string(bytes.substr(start));
        line.text = decode(line.raw);
        lines_.push_back(std::move(line));
    }
}

// UTF-8 lines pass through unchanged, and CP936 lines convert lossily, so reading never throws.
// UTF-16 lines are decoded in byte pairs, so an odd last byte is absent from the text but kept in
// raw.
std::string PrivateProfile::decode(std::string_view raw) const {
    switch (encoding_) {
    case Encoding::Utf8: return std::string(raw);
    case Encoding::Cp936: return text::cp936ToUtf8Lossy(raw);
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: break;
    }
    const bool little = littleEndian(encoding_);
    std::u16string units;
    units.reserve(raw.size() / 2);
    for (size_t at = 0; at + 1 < raw.size(); at += 2) units += unitAt(raw, at, little);
    return text::utf16ToUtf8(units);
}

PrivateProfile PrivateProfile::load(const std::filesystem::path& file) {
    const auto bytes = readWholeFile(file);
    // A missing file gives an empty profile; a read failure propagates as ProfileError.
    return bytes ? parse(*bytes) : PrivateProfile{};
}

// Only the first matching header counts. Its range runs to the next header of any name, or to the
// end of the file, so a repeated section later in the file is never read or written.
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

// Looks only between the header and range.end and returns the first matching key.
std::optional<size_t> PrivateProfile::findKey(const Range& range, std::string_view key) const {
    for (size_t i = range.header + 1; i < range.end; ++i) {
        const ParsedLine line = parseLine(lines_[i].text);
        if (line.kind == LineKind::Key && equalsIgnoringCase(line.name, key)) return i;
    }
    return std::nullopt;
}

// Nullopt separates an absent key from a key with an empty value, which gives an empty string.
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

// A value that is present but does not parse, or overflows, also gives the fallback.
int32_t PrivateProfile::readInteger(std::string_view section, std::string_view key, int32_t fallback) const {
    const auto value = readString(section, key);
    if (!value) return fallback;
    return parseProfileInteger(*value).value_or(fallback);
}

// Each name is kept once, at its first occurrence, which agrees with findKey; key lines with an
// empty name are skipped.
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

// Converts UTF-8 text to the file's encoding. Only CP936 can fail, on characters it cannot hold,
// and that failure is reported as ProfileError.
std::string PrivateProfile::encode(const std::string& utf8) const {
    switch (encoding_) {
    case Encoding::Utf8: return utf8;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be: return utf16Bytes(text::utf8ToUtf16(utf8), littleEndian(encoding_));
    case Encoding::Cp936: break;
    }
    try {
        return text::utf8ToCp936(utf8);
    } catch (const text::EncodingError&) {
        throw ProfileError("text cannot be stored in the file's CP936 encoding");
    }
}

// New lines always end in CRLF, encoded in the file's encoding. Inserting after a line that has no
// ending, the old last line, gives that line an ending first; otherwise the new text would join
// it.
void PrivateProfile::insertLine(size_t at, const std::string& utf8) {
    const std::string lineEnd = encode("\r\n");
    if (at > 0 && lines_[at - 1].ending.empty()) {
        // A stray byte after the last whole UTF-16 unit would shift every later unit.
        Line& last = lines_[at - 1];
        if ((encoding_ == Encoding::Utf16Le || encoding_ == Encoding::Utf16Be) && last.raw.size() % 2 != 0)
            last.raw.pop_back();
        last.ending = lineEnd;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), Line{encode(utf8), lineEnd, utf8});
}

// Names and value are checked before any line changes. Names that would parse back differently are
// refused: a section holding ']', or a key holding '=' or starting with ';' or '['.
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
        // A new section goes at the end, after a blank separator unless the last line is already
        // blank.
        if (!lines_.empty() && parseLine(lines_.back().text).kind != LineKind::Blank) {
            insertLine(lines_.size(), "");
        }
        insertLine(lines_.size(), "[" + std::string(section) + "]");
        insertLine(lines_.size(), std::string(key) + "=" + std::string(value));
    } else if (const auto index = findKey(*range, key)) {
        Line& line = lines_[*index];
        // The key keeps the spelling the file gave it.
        const std::string text = std::string(parseLine(line.text).name) + "=" + std::string(value);
        line.raw = encode(text);
        line.text = text;
    } else {
        // After the section's last non-blank line, so blank separators stay before the next section.
        size_t at = range->end;
        while (at > range->header + 1 && parseLine(lines_[at - 1].text).kind == LineKind::Blank) --at;
        // For the lines [A], x=1, a blank line and [B], a new key in A lands right after x=1.
        insertLine(at, std::string(key) + "=" + std::string(value));
    }
    // Runs after every write, because an edit can make CP936 content pass as valid UTF-8.
    keepReadableAsWritten();
}

// Acts on CP936 profiles only, and checks the whole content as save would write it, without the
// mark.
void PrivateProfile::keepReadableAsWritten() {
    if (encoding_ != Encoding::Cp936) return;
    std::string content;
    for (const Line& line : lines_) content += line.raw + line.ending;
    // Still not valid UTF-8: it is read as CP936 again.
    if (!text::isValidUtf8(content)) return;
    // Else it would be read as UTF-8, and its CP936 text as other characters: it becomes
    // UTF-8, each line with the text it has now. Bytes that were no CP936 text stay (they
    // are valid UTF-8, and read as that).
    for (Line& line : lines_) {
        try {
            // Uses the strict conversion; a line it rejects keeps its bytes, which are valid UTF-8
            // here because the whole content is.
            line.raw = text::cp936ToUtf8(line.raw);
            line.text = line.raw;
        } catch (const text::EncodingError&) {
            line.text = line.raw;
        }
    }
    // From here on, encode passes UTF-8 through, so later edits are stored as UTF-8 too.
    encoding_ = Encoding::Utf8;
}

// The mark found by parse is written back first, so a file keeps its byte order mark, or keeps
// having none.
std::string PrivateProfile::bytes() const {
    std::string out = bom_;
    for (const Line& line : lines_) {
        out += line.raw;
        out += line.ending;
    }
    return out;
}

// Goes through replaceFileAtomically, so write failures also surface as ProfileError.
void PrivateProfile::save(const std::filesystem::path& file) const { replaceFileAtomically(file, bytes()); }

// Accepts an optional sign, then decimal digits, or hex digits after 0x, 0X or $, with no blanks
// and no trailing text.
std::optional<int32_t> parseProfileInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The size() > 2 check leaves a bare "0x" in decimal, where it then fails on the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    // Empty text, or a sign or prefix with no digits after it, fails.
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
        // Any magnitude above 32 bits is refused at once, which also keeps the multiplication from
        // overflowing uint64_t.
        if (magnitude > 0xFFFFFFFFull) return std::nullopt;
    }
    // Hex values are taken as 32-bit patterns: 0xFFFFFFFF gives -1, and -0x1 also gives -1 through
    // two's complement.
    if (base == 16) {
        const auto bits = static_cast<uint32_t>(negative ? 0u - static_cast<uint32_t>(magnitude) : magnitude);
        return static_cast<int32_t>(bits);
    }
    // Decimal values must fit int32_t: -2147483648 is accepted and 2147483648 is refused.
    if (negative ? magnitude > 2147483648ull : magnitude > 2147483647ull) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

}  // namespace halvane
