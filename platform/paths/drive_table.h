#pragma once
// Which native folder each page drive letter ("C:") stands for. The host fills it from
// config.ini's [Paths] section over the defaults C: = the home folder and Z: = /.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace platform::paths {

class DriveTableError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class DriveTable {
public:
    DriveTable() = default;
    // Letter (any case) -> absolute root, as read from the settings; DriveTableError for
    // an entry set() refuses.
    explicit DriveTable(const std::map<char, std::filesystem::path>& roots);
    // C: = homeFolder, Z: = /.
    static DriveTable withDefaults(const std::filesystem::path& homeFolder);

    // drive: "C", "c:" (any case); root: an absolute native folder, or empty to remove the
    // drive. Anything else is a DriveTableError naming the entry.
    void set(std::string_view drive, const std::filesystem::path& root);

    // Upper-case letter -> root, or nothing for an unmapped letter.
    std::optional<std::filesystem::path> root(char letter) const;
    const std::map<char, std::filesystem::path>& drives() const { return roots_; }

private:
    std::map<char, std::filesystem::path> roots_;  // by upper-case letter, roots lexically normal
};

}  // namespace platform::paths
