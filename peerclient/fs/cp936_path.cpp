/*
 * Splits, trims and inspects CP936 path texts by walking them one character at a time. A trail
 * byte of a double-byte character is therefore never taken for a separator or mark.
 * forEachCharacter performs the walk, and each public function just collects a different fact from
 * its visits.
 */
#include "peerclient/fs/cp936_path.h"

#include <cstring>

#include "peerclient/wire/cp936.h"

namespace tarnlink::fs {
namespace {

// Calls visit(offset, isSingleByte) for each character start of text.
template <typename Visit>
void forEachCharacter(const std::string& text, size_t from, size_t limit, Visit visit) {
    for (size_t i = from; i < limit; ++i) {
        // A lead byte at the last position of text has no trail byte, so it is visited as a single
        // byte. For example, a lone lead byte is visited as (0, true).
        const bool lead = wire::isCp936LeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
        visit(i, !lead);
        if (lead) ++i;
    }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

std::vector<std::string> splitCp936Path(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    // Example: "a\\b//c" yields {"a", "b", "c"}, because repeated separators leave empty parts
    // that are dropped.
    forEachCharacter(text, 0, text.size(), [&](size_t i, bool single) {
        if (single && isSeparator(text[i])) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
            return;
        }
        part += text[i];
        if (!single) part += text[i + 1];
    });
    if (!part.empty()) parts.push_back(part);
    return parts;
}

bool endsWithCp936Separator(const std::string& text) {
    bool last = false;
    forEachCharacter(text, 0, text.size(), [&](size_t i, bool single) { last = single && isSeparator(text[i]); });
    return last;
}

std::string parentCp936Folder(const std::string& folder) {
    // Separator positions, the trailing one included.
    std::vector<size_t> cuts;
    forEachCharacter(folder, 0, folder.size(), [&](size_t i, bool single) {
        if (single && isSeparator(folder[i])) cuts.push_back(i);
    });
    // Example: "a\b\" gives cuts {1, 3}; 3 is trailing and is dropped, leaving "a\". A text
    // without a separator, such as "abc", yields an empty string.
    if (!cuts.empty() && cuts.back() + 1 == folder.size()) cuts.pop_back();
    return cuts.empty() ? std::string() : folder.substr(0, cuts.back() + 1);
}

size_t endAfterLastCp936Mark(const std::string& text, size_t from, size_t limit, const char* marks) {
    size_t end = from;
    forEachCharacter(text, from, limit, [&](size_t i, bool single) {
        // strchr also matches the terminator, so without the '\0' test an embedded NUL byte would
        // count as a mark.
        if (single && std::strchr(marks, text[i]) && text[i] != '\0') end = i + 1;
    });
    return end;
}

}  // namespace tarnlink::fs
