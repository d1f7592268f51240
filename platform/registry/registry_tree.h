#pragma once
// The registry's keys and values held in memory: a tree of keys compared without regard
// to case, each with an optional default value and named string values.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

struct RegistryKeyNode {
    std::string name;  // spelling of the first write
    std::optional<std::string> defaultValue;
    // folded name -> (name as written, value)
    std::map<std::string, std::pair<std::string, std::string>> values;
    std::map<std::string, std::unique_ptr<RegistryKeyNode>> subkeys;  // by folded name
};

class RegistryTree {
public:
    // Key paths are backslash-separated ("CLSID\{...}\InprocServer32"); the empty path is
    // the root. Names and values must be UTF-8 without NUL, CR or LF, or RegistryError.
    std::optional<std::string> read(std::string_view key, std::string_view valueName = {}) const;
    bool keyExists(std::string_view key) const;
    std::vector<std::string> subkeys(std::string_view key) const;
    // Named values of a key in case-insensitive order (the default value is not among them).
    std::vector<std::pair<std::string, std::string>> values(std::string_view key) const;

    void createKey(std::string_view key);
    void write(std::string_view key, std::string_view valueName, std::string_view value);
    // Removes a value; true when it was there.
    bool removeValue(std::string_view key, std::string_view valueName);
    // Removes a key with all below it; true when it was there.
    bool removeTree(std::string_view key);

    const RegistryKeyNode& root() const { return root_; }

private:
    const RegistryKeyNode* find(std::string_view key) const;
    RegistryKeyNode* find(std::string_view key);
    RegistryKeyNode root_;
};

// Case-insensitive form of a name (Unicode case folding).
std::string foldName(std::string_view name);
// Whether the tree takes `text` as a name or value: UTF-8 without NUL, CR or LF.
bool isValidRegistryText(std::string_view text);

}  // namespace platform::registry
