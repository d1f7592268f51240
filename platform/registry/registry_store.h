#pragma once
// The per-user registry of COM classes and type libraries, kept in one text file
// (see registry_text_format.h). Every change is one locked, atomic read-modify-write.

#include "platform/registry/registry_error.h"
#include "platform/registry/registry_tree.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

// The registry as seen inside RegistryStore::update: reads see the changes made so far.
class RegistryEditor {
public:
    explicit RegistryEditor(RegistryTree& tree) : tree_(tree) {}

    std::optional<std::string> read(std::string_view key, std::string_view valueName = {}) const {
        return tree_.read(key, valueName);
    }
    bool keyExists(std::string_view key) const { return tree_.keyExists(key); }
    std::vector<std::string> subkeys(std::string_view key) const { return tree_.subkeys(key); }
    void createKey(std::string_view key) { tree_.createKey(key); }
    void write(std::string_view key, std::string_view valueName, std::string_view value) {
        tree_.write(key, valueName, value);
    }
    bool removeValue(std::string_view key, std::string_view valueName) { return tree_.removeValue(key, valueName); }
    bool removeTree(std::string_view key) { return tree_.removeTree(key); }

private:
    RegistryTree& tree_;
};

class RegistryStore {
public:
    // $HALVANE_REGISTRY_FILE when set, else $XDG_DATA_HOME/halvane/registry
    // (XDG_DATA_HOME defaulting to ~/.local/share).
    static std::filesystem::path defaultFile();

    explicit RegistryStore(std::filesystem::path file = defaultFile());

    const std::filesystem::path& file() const { return file_; }

    // Reads see the file as the last completed change left it; a missing file is an
    // empty registry. An empty valueName means the key's default value.
    std::optional<std::string> read(std::string_view key, std::string_view valueName = {}) const;
    bool keyExists(std::string_view key) const;
    std::vector<std::string> subkeys(std::string_view key) const;

    void write(std::string_view key, std::string_view valueName, std::string_view value);
    void removeTree(std::string_view key);
    // Applies all changes in one atomic replacement of the file; when `changes` throws,
    // the file stays as it was. The file is left untouched when nothing changed.
    void update(const std::function<void(RegistryEditor&)>& changes);

    // The whole registry as it is now (for listing tools and tests).
    RegistryTree snapshot() const;

private:
    std::filesystem::path file_;
};

}  // namespace platform::registry
