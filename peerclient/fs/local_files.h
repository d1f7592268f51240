// Local file-system helpers on the Windows-style paths peers and hosts speak: drive map,
// either separator, CP936 names, and literal (never wildcard) look-ups.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tarnlink::fs {

// Size of a regular file; -1 when missing, not regular, or 2 GiB or more.
int64_t statFileSize(const std::string& native);
// Folder of the running program, with a trailing "/".
std::string moduleDir();
bool isDirectory(const std::string& native);
// Creates every prefix of path that ends at a "/"; the last component without a trailing
// separator is not created. False when a needed folder cannot be made.
bool makeDirPath(const std::string& native);

// CP936 bytes to UTF-8 and back; nothing when the text does not convert.
std::optional<std::string> cp936ToUtf8(const std::string& text);
std::optional<std::string> utf8ToCp936(const std::string& text);

// Maps Windows-style paths to native ones: "X:" through the drive map (default C: = /),
// "\" and "/" both separate, doubled separators collapse, relative paths resolve against
// baseDir, "/..." stays absolute native. Unknown drives and unconvertible names fail.
class PathMapper {
public:
    PathMapper();
    void mapDrive(char letter, const std::string& nativeRoot);
    std::optional<std::string> toNative(const std::string& cp936Path, const std::string& baseDir) const;

private:
    std::map<char, std::string> drives_;
};

// The last component of a peer's name, refused when empty, "." or "..", or when it holds a
// character Windows does not allow in names.
std::optional<std::string> leafName(const std::string& cp936Name);

// The folder's entries as CP936 text, sorted without regard to case: "name|" per regular
// file, "name\*" per folder. Dot-folders, other kinds of entry and names that cannot travel
// (holding "\", "|" or "*", or without a CP936 form) are left out.
std::optional<std::string> listDirText(int folder);

// Deletes the folder name inside the open folder parent and everything below it without
// following symbolic links (a link is removed, never its target). True when it is gone.
bool deleteDirTree(int parent, const std::string& name);

}  // namespace tarnlink::fs
