/*
 * Implements the case-insensitive key tree. Every path goes through splitKey, which checks the
 * text and splits it at backslashes, and each lookup or insert uses foldName of a part as the map
 * key while the node keeps the spelling it was created with. Reads walk down with find and give
 * nothing for a missing key; write creates missing parents first through createKey. The root is
 * the empty path, and createKey, write and removeTree refuse it.
 */
#include "platform/registry/registry_tree.h"

#include "platform/registry/registry_error.h"

#include <glib.h>

#include <utility>

namespace platform::registry {
namespace {

// The length is passed, so the view needs no terminating NUL.
bool isUtf8(std::string_view text) { return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr); }

bool hasLineBreakOrNul(std::string_view text) {
    // The explicit length 3 puts NUL into the set; a plain literal would end at the NUL.
    return text.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos;
}

void checkText(std::string_view text, const char* what) {
    if (!isUtf8(text)) throw RegistryError(std::string("registry ") + what + " is not valid UTF-8");
    if (hasLineBreakOrNul(text)) throw RegistryError(std::string("registry ") + what + " holds NUL, CR or LF");
}

// Splits a key path into its names; every name must be non-empty.
std::vector<std::string_view> splitKey(std::string_view key) {
    checkText(key, "key");
    std::vector<std::string_view> parts;
    // The empty path has no parts and stands for the root.
    if (key.empty()) return parts;
    size_t start = 0;
    while (true) {
        size_t end = key.find('\\', start);
        // When no backslash is left, substr with npos takes the rest of the path.
        std::string_view part = key.substr(start, end == std::string_view::npos ? end : end - start);
        // Catches doubled, leading and trailing backslashes, e.g. "A\\B" or "A\".
        if (part.empty()) throw RegistryError("registry key \"" + std::string(key) + "\" has an empty name");
        parts.push_back(part);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return parts;
}

std::vector<std::string_view> splitNonRootKey(std::string_view key) {
    auto parts = splitKey(key);
    if (parts.empty()) throw RegistryError("the registry root cannot be written or removed");
    return parts;
}

}  // namespace

bool isValidRegistryText(std::string_view text) { return isUtf8(text) && !hasLineBreakOrNul(text); }

std::string foldName(std::string_view name) {
    // g_utf8_casefold returns a new string, copied into result before g_free releases it; "CLSID"
    // and "clsid" fold alike.
    gchar* folded = g_utf8_casefold(name.data(), static_cast<gssize>(name.size()));
    std::string result(folded);
    g_free(folded);
    return result;
}

const RegistryKeyNode* RegistryTree::find(std::string_view key) const {
    const RegistryKeyNode* node = &root_;
    for (std::string_view part : splitKey(key)) {
        auto it = node->subkeys.find(foldName(part));
        if (it == node->subkeys.end()) return nullptr;
        node = it->second.get();
    }
    return node;
}

std::optional<std::string> RegistryTree::read(std::string_view key, std::string_view valueName) const {
    const RegistryKeyNode* node = find(key);
    if (!node) return std::nullopt;
    // The default value may itself be absent, giving nullopt.
    if (valueName.empty()) return node->defaultValue;
    auto it = node->values.find(foldName(valueName));
    if (it == node->values.end()) return std::nullopt;
    return it->second.second;
}

RegistryKeyNode* RegistryTree::find(std::string_view key) {
    // Reuses the const walk; the node belongs to this non-const tree, so it is handed back
    // mutable.
    return const_cast<RegistryKeyNode*>(std::as_const(*this).find(key));
}

bool RegistryTree::keyExists(std::string_view key) const { return find(key) != nullptr; }

std::vector<std::string> RegistryTree::subkeys(std::string_view key) const {
    std::vector<std::string> names;
    if (const RegistryKeyNode* node = find(key))
        for (const auto& [folded, child] : node->subkeys) names.push_back(child->name);
    return names;
}

std::vector<std::pair<std::string, std::string>> RegistryTree::values(std::string_view key) const {
    std::vector<std::pair<std::string, std::string>> result;
    if (const RegistryKeyNode* node = find(key))
        for (const auto& [folded, entry] : node->values) result.push_back(entry);
    return result;
}

void RegistryTree::createKey(std::string_view key) {
    RegistryKeyNode* node = &root_;
    for (std::string_view part : splitNonRootKey(key)) {
        // operator[] inserts an empty pointer for a new name, filled next; an existing node keeps
        // its first spelling, so "clsid" after "CLSID" changes nothing.
        auto& slot = node->subkeys[foldName(part)];
        if (!slot) {
            slot = std::make_unique<RegistryKeyNode>();
            slot->name = std::string(part);
        }
        node = slot.get();
    }
}

void RegistryTree::write(std::string_view key, std::string_view valueName, std::string_view value) {
    // Both texts are checked before createKey, so a refused write leaves no new key behind.
    checkText(valueName, "value name");
    checkText(value, "value");
    createKey(key);
    // Cannot be null, since createKey just made every part.
    RegistryKeyNode* node = find(key);
    if (valueName.empty()) {
        node->defaultValue = std::string(value);
        return;
    }
    // try_emplace keeps an existing entry and its spelling; writing "threadingmodel" after
    // "ThreadingModel" replaces only the value.
    auto [it, inserted] = node->values.try_emplace(foldName(valueName), std::string(valueName), std::string());
    it->second.second = std::string(value);
}

bool RegistryTree::removeValue(std::string_view key, std::string_view valueName) {
    checkText(valueName, "value name");
    RegistryKeyNode* node = find(key);
    if (!node) return false;
    if (valueName.empty()) {
        bool had = node->defaultValue.has_value();
        node->defaultValue.reset();
        return had;
    }
    return node->values.erase(foldName(valueName)) > 0;
}

bool RegistryTree::removeTree(std::string_view key) {
    auto parts = splitNonRootKey(key);
    RegistryKeyNode* node = &root_;
    // Walks to the parent of the last name; a missing key on the way means nothing to remove.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = node->subkeys.find(foldName(parts[i]));
        if (it == node->subkeys.end()) return false;
        node = it->second.get();
    }
    // Erasing the owning pointer frees the whole subtree below the key.
    return node->subkeys.erase(foldName(parts.back())) > 0;
}

}  // namespace platform::registry
