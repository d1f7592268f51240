/*
 * Writes and removes the registry layout for in-process classes and type libraries, and reads that
 * layout back. Identifiers are checked for braced GUID text before they become part of a key. The
 * register and unregister functions throw RegistryError on bad input, while the find functions
 * just return nullopt. The register and unregister functions change keys through a RegistryEditor,
 * and the find functions read a RegistryStore. Unregistering removes a ProgID or interface key
 * only while its back-link still names the class or library being removed; the two texts are
 * compared after foldName.
 */
#include "platform/registry/com_registration.h"

#include <cstdio>

namespace platform::registry {
namespace {

// The automation marshaller, which serves every dual interface described by a type library.
constexpr const char* kAutomationProxyStub = "{00020424-0000-0000-C000-000000000046}";

// Accepts exactly 38 characters: braces at both ends, dashes at offsets 9, 14, 19 and 24, and hex
// digits of either case everywhere else, i.e. groups of 8-4-4-4-12.
bool isGuidText(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (size_t i = 1; i < 37; ++i) {
        bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        char c = text[i];
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !hex) return false;
    }
    return true;
}

// Returns its argument, so a call can sit inside a key expression; the error names the role given
// in `what`.
const std::string& checkedGuid(const std::string& text, const char* what) {
    if (!isGuidText(text)) throw RegistryError(std::string(what) + " is not an identifier: \"" + text + "\"");
    return text;
}

bool sameText(std::string_view a, std::string_view b) { return foldName(a) == foldName(b); }

std::string classKey(std::string_view clsid) { return "CLSID\\" + std::string(clsid); }

// Major and minor in unpadded hex, so 1.10 becomes "1.a"; 16 bytes hold two four-digit hex
// numbers.
std::string versionText(uint16_t major, uint16_t minor) {
    char text[16];
    std::snprintf(text, sizeof text, "%x.%x", major, minor);
    return text;
}

}  // namespace

void registerInprocServer(RegistryEditor& registry, const InprocServerClass& entry) {
    // The class id is checked, and then the server path, before anything is written.
    const std::string key = classKey(checkedGuid(entry.clsid, "class id"));
    if (!entry.server.is_absolute()) throw RegistryError("server path is not absolute: " + entry.server.string());
    registry.write(key, "", entry.description);
    registry.write(key + "\\InprocServer32", "", entry.server.string());
    registry.write(key + "\\InprocServer32", "ThreadingModel", entry.threadingModel);
    // With a ProgID, links are written both ways: from the class to the ProgID, and from the
    // ProgID back through Clsid.
    if (!entry.progId.empty()) {
        registry.write(key + "\\ProgID", "", entry.progId);
        registry.write(entry.progId, "", entry.description);
        registry.write(entry.progId + "\\Clsid", "", entry.clsid);
    }
    if (!entry.version.empty()) registry.write(key + "\\Version", "", entry.version);
    if (!entry.typeLibrary.empty())
        registry.write(key + "\\TypeLib", "", checkedGuid(entry.typeLibrary, "type library id"));
    // A subkey with a value gets it as its default value; one without a value is only created.
    for (const auto& [subkey, value] : entry.extraKeys) {
        if (value) registry.write(key + "\\" + subkey, "", *value);
        else registry.createKey(key + "\\" + subkey);
    }
}

void unregisterInprocServer(RegistryEditor& registry, std::string_view clsid, std::string_view progId) {
    // Checked first, so only a well-formed class id reaches removeTree.
    checkedGuid(std::string(clsid), "class id");
    registry.removeTree(classKey(clsid));
    if (progId.empty()) return;
    auto owner = registry.read(std::string(progId) + "\\Clsid");
    // The ProgID tree goes only while its Clsid still names this class; a ProgID that now names
    // another class is kept.
    if (owner && sameText(*owner, clsid)) registry.removeTree(progId);
}

void registerTypeLibrary(RegistryEditor& registry, const TypeLibraryRegistration& entry) {
    const std::string& libid = checkedGuid(entry.libid, "type library id");
    if (!entry.file.is_absolute()) throw RegistryError("type library file is not absolute: " + entry.file.string());
    // Builds the version key, e.g. major 1 and minor 0 give "TypeLib\{libid}\1.0".
    const std::string version = versionText(entry.major, entry.minor);
    const std::string key = "TypeLib\\" + libid + "\\" + version;
    registry.write(key, "", entry.helpString);
    registry.write(key + "\\0\\linux", "", entry.file.string());
    // Flags are written as decimal text.
    registry.write(key + "\\FLAGS", "", std::to_string(entry.flags));
    // HELPDIR is the folder that holds the library file.
    registry.write(key + "\\HELPDIR", "", entry.file.parent_path().string());
    for (const TypeLibraryInterface& item : entry.interfaces) {
        const std::string interfaceKey = "Interface\\" + checkedGuid(item.iid, "interface id");
        registry.write(interfaceKey, "", item.name);
        // Each interface points at the automation marshaller and back to this library and version.
        registry.write(interfaceKey + "\\ProxyStubClsid32", "", kAutomationProxyStub);
        registry.write(interfaceKey + "\\TypeLib", "", libid);
        registry.write(interfaceKey + "\\TypeLib", "Version", version);
    }
}

void unregisterTypeLibrary(RegistryEditor& registry, const TypeLibraryRegistration& entry) {
    const std::string libraryKey = "TypeLib\\" + checkedGuid(entry.libid, "type library id");
    registry.removeTree(libraryKey + "\\" + versionText(entry.major, entry.minor));
    // The library key goes only when no other version subkey is left under it.
    if (registry.keyExists(libraryKey) && registry.subkeys(libraryKey).empty()) registry.removeTree(libraryKey);
    for (const TypeLibraryInterface& item : entry.interfaces) {
        const std::string interfaceKey = "Interface\\" + checkedGuid(item.iid, "interface id");
        auto owner = registry.read(interfaceKey + "\\TypeLib");
        // An interface is removed only while its TypeLib value still names this library.
        if (owner && sameText(*owner, entry.libid)) registry.removeTree(interfaceKey);
    }
}

std::optional<InprocServerEntry> findInprocServer(const RegistryStore& registry, std::string_view clsid) {
    if (!isGuidText(clsid)) return std::nullopt;
    // One snapshot serves both reads, so the server path and threading model come from the same
    // file state.
    RegistryTree tree = registry.snapshot();
    const std::string key = classKey(clsid) + "\\InprocServer32";
    auto server = tree.read(key);
    // A missing or empty server path counts as not registered; a missing ThreadingModel becomes
    // empty text.
    if (!server || server->empty()) return std::nullopt;
    return InprocServerEntry{*server, tree.read(key, "ThreadingModel").value_or("")};
}

std::optional<std::string> findClassIdByProgId(const RegistryStore& registry, std::string_view progId) {
    // Names no registration can have are simply not found.
    if (progId.empty() || progId.find('\\') != std::string_view::npos || !isValidRegistryText(progId))
        return std::nullopt;
    auto clsid = registry.read(std::string(progId) + "\\Clsid");
    // A Clsid value that is not GUID text is treated as absent.
    if (!clsid || !isGuidText(*clsid)) return std::nullopt;
    return clsid;
}

std::optional<std::filesystem::path> findTypeLibraryFile(const RegistryStore& registry, std::string_view libid,
                                                         uint16_t major, uint16_t minor) {
    if (!isGuidText(libid)) return std::nullopt;
    RegistryTree tree = registry.snapshot();
    const std::string libraryKey = "TypeLib\\" + std::string(libid);
    std::optional<std::string> best;
    uint32_t bestMinor = 0;
    for (const std::string& version : tree.subkeys(libraryKey)) {
        unsigned int keyMajor = 0, keyMinor = 0;
        char end = 0;
        // Exactly 2 fields means the name is "maj.min" with nothing after it; any trailing
        // character makes 3, and the subkey is skipped.
        if (std::sscanf(version.c_str(), "%x.%x%c", &keyMajor, &keyMinor, &end) != 2) continue;
        // The major version must match and the minor must be at least the one asked for; the
        // highest minor wins. For 1.2 with keys 1.1, 1.3 and 1.a, it picks 1.a (minor 10).
        if (keyMajor != major || keyMinor < minor || (best && keyMinor <= bestMinor)) continue;
        best = version;
        bestMinor = keyMinor;
    }
    if (!best) return std::nullopt;
    auto file = tree.read(libraryKey + "\\" + *best + "\\0\\linux");
    // A version key without a file value gives nullopt, even if another version has one.
    if (!file || file->empty()) return std::nullopt;
    return std::filesystem::path(*file);
}

}  // namespace platform::registry
