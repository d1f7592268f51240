// An initialisation file with the Windows private-profile rules that existing
// config.ini files rely on; edits leave every other line byte for byte as it was.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvane {

// Read rules: section and key names match without regard to ASCII case; the
// first matching section and the first matching key in it win; key and value
// are trimmed of blanks; a value wrapped in matching quotes loses them; a value
// is cut to 2047 characters; "key=" is an empty value, not a missing key.
// Lines starting with ';' are comments, lines without '=' are not keys.
//
// A file that begins with a UTF-16 byte-order mark is UTF-16 of that byte order.
// Any other file loses a leading UTF-8 mark (kept for writing back) and is UTF-8
// when the rest is valid UTF-8 (all-ASCII and new files too), else CP936 (the
// legacy encoding). New or changed lines are written in that same encoding, so a
// value written reads back as it was; a CP936 file whose bytes a write leaves all
// valid UTF-8 (and so read as UTF-8) turns UTF-8 with the same text.
class PrivateProfile {
public:
    enum class Encoding { Utf8, Cp936, Utf16Le, Utf16Be };
    static constexpr size_t kMaxValueLength = 2047;

    // Empty document (a file that does not exist yet).
    PrivateProfile() = default;
    // Parses file bytes.
    static PrivateProfile parse(std::string_view bytes);
    // Loads a file; a missing file gives an empty document. Throws ProfileError
    // when the file exists but cannot be read.
    static PrivateProfile load(const std::filesystem::path& file);

    std::optional<std::string> readString(std::string_view section, std::string_view key) const;
    std::string readString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Integer rules of the profile reader: see parseProfileInteger.
    int32_t readInteger(std::string_view section, std::string_view key, int32_t fallback) const;
    // Keys of the first matching section with their values (first of each name), in file order.
    std::vector<std::pair<std::string, std::string>> readSection(std::string_view section) const;

    // Replaces the key's line in place, or appends the key at the end of its
    // section, or appends the section at the end of the file. Throws ProfileError
    // for CR, LF or NUL anywhere, '=' in a key, ']' in a section, or text the
    // file's encoding cannot hold.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    Encoding encoding() const { return encoding_; }
    std::string bytes() const;
    // Replaces the file atomically with bytes(). Throws ProfileError.
    void save(const std::filesystem::path& file) const;

private:
    struct Line {
        std::string raw;     // bytes as in the file, without the line end
        std::string ending;  // "\r\n", "\n" or "" for a last line without one
        std::string text;    // raw decoded to UTF-8
    };
    struct Range {
        size_t header;  // index of the section line
        size_t end;     // one past its last line
    };

    void splitLines(std::string_view bytes);
    void splitUtf16Lines(std::string_view bytes);
    std::optional<Range> findSection(std::string_view section) const;
    std::optional<size_t> findKey(const Range& range, std::string_view key) const;
    std::string encode(const std::string& text) const;
    std::string decode(std::string_view raw) const;
    void insertLine(size_t at, const std::string& text);
    // A CP936 document whose bytes have all become valid UTF-8 turns UTF-8.
    void keepReadableAsWritten();

    std::vector<Line> lines_;
    std::string bom_;
    Encoding encoding_ = Encoding::Utf8;
};

// Decimal with an optional sign, or hexadecimal after "$" or "0x"/"0X" (with at
// least one digit); nullopt for anything else or a value outside 32 bits
// (hexadecimal up to FFFFFFFF, read as the signed value with those bits).
std::optional<int32_t> parseProfileInteger(std::string_view text);

}  // namespace halvane
