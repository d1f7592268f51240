/*
 * Builds the table of drive letters mapped to native folders. Every entry, including those from
 * the constructor and withDefaults, goes through set(). set() accepts "C" or "c:" in any case and
 * stores the upper-case letter. It requires an absolute root and stores it lexically normal with
 * no trailing slash. An empty root removes the letter instead.
 */
#include "platform/paths/drive_table.h"

#include <string>

namespace platform::paths {
namespace {

// "/a/b/" and "/a/./b" both become "/a/b"; "/" stays.
std::filesystem::path normalRoot(const std::filesystem::path& root) {
    // lexically_normal leaves "/a/b/" with its slash, so the loop below strips it. The size > 1
    // test keeps "/" intact.
    std::filesystem::path normal = root.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

DriveTable::DriveTable(const std::map<char, std::filesystem::path>& roots) {
    for (const auto& [letter, root] : roots) {
        // Here an empty root is an error, whereas set() would treat it as a removal.
        if (root.empty()) throw DriveTableError(std::string("drive ") + letter + ": has no folder");
        set(std::string_view(&letter, 1), root);
    }
}

DriveTable DriveTable::withDefaults(const std::filesystem::path& homeFolder) {
    DriveTable table;
    table.set("C:", homeFolder);
    table.set("Z:", "/");
    return table;
}

void DriveTable::set(std::string_view drive, const std::filesystem::path& root) {
    if (!drive.empty() && drive.back() == ':') drive.remove_suffix(1);
    // Anything that is not a single character becomes '\0', so the range check rejects it. For
    // example, "CD", "" and "C:\" (whose last character is not ':') all fail.
    char letter = drive.size() == 1 ? upper(drive[0]) : '\0';
    if (letter < 'A' || letter > 'Z') throw DriveTableError("not a drive letter: \"" + std::string(drive) + "\"");
    if (root.empty()) {
        roots_.erase(letter);
        return;
    }
    if (!root.is_absolute())
        throw DriveTableError(std::string("drive ") + letter + ": needs an absolute folder, not \"" + root.string() + "\"");
    roots_[letter] = normalRoot(root);
}

std::optional<std::filesystem::path> DriveTable::root(char letter) const {
    auto it = roots_.find(upper(letter));
    if (it == roots_.end()) return std::nullopt;
    return it->second;
}

}  // namespace platform::paths
