/*
 * Writes and removes the registry keys that locate an in-process server's class, ProgID and type
 * library, all through a RegistryEditor, and finds the absolute path of the loaded library that
 * holds a given symbol. Registration writes each value one at a time. Removal drops whole key
 * trees, so it needs only the identifiers that name their roots.
 */
#include "platform/com/server_registration.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/registry/registry_store.h"

namespace com {

namespace {

// Joins the two numbers with a dot: major 2 and minor 0 give "2.0", the version subkey under
// TypeLib\{libid}.
std::string versionText(uint16_t major, uint16_t minor) {
    return std::to_string(major) + "." + std::to_string(minor);
}

}  // namespace

std::string libraryPathOf(const void* symbol) {
    Dl_info info{};
    // dladdr returns 0 when the address lies in no loaded object, and dli_fname may still be null;
    // either case gives the empty string.
    if (::dladdr(symbol, &info) == 0 || !info.dli_fname) return {};
    char path[PATH_MAX];
    // realpath resolves symlinks and relative parts into the PATH_MAX buffer, and fails when the
    // file cannot be resolved.
    if (!::realpath(info.dli_fname, path)) return {};
    return path;
}

void registerInprocServer(platform::registry::RegistryEditor& editor, const InprocServerEntry& entry) {
    const std::string key = "CLSID\\" + formatGuid(entry.clsid);
    editor.write(key, "", entry.description);
    editor.write(key + "\\InprocServer32", "", entry.libraryPath);
    editor.write(key + "\\InprocServer32", "ThreadingModel", entry.threadingModel);
    // With a ProgID the mapping runs both ways: the class key names the ProgID, and the ProgID's
    // Clsid subkey names the class.
    if (!entry.progId.empty()) {
        editor.write(key + "\\ProgID", "", entry.progId);
        editor.write(entry.progId, "", entry.description);
        editor.write(entry.progId + "\\Clsid", "", formatGuid(entry.clsid));
    }
}

void unregisterInprocServer(platform::registry::RegistryEditor& editor, REFCLSID clsid, std::string_view progId) {
    editor.removeTree("CLSID\\" + formatGuid(clsid));
    if (!progId.empty()) editor.removeTree(progId);
}

void registerTypeLibrary(platform::registry::RegistryEditor& editor, const LibraryDesc& library,
                         std::span<const InterfaceDesc* const> interfaces, std::string_view libraryPath) {
    const std::string libid = formatGuid(library.libid);
    const std::string version = versionText(library.majorVersion, library.minorVersion);
    const std::string key = "TypeLib\\" + libid + "\\" + version;
    editor.write(key, "", library.doc);
    editor.write(key + "\\FLAGS", "", std::to_string(library.flags));
    editor.write(key + "\\0\\linux", "", libraryPath);
    // HELPDIR is the directory of the library: "/opt/app/lib/x.so" gives "/opt/app/lib".
    editor.write(key + "\\HELPDIR", "", std::filesystem::path(libraryPath).parent_path().string());
    for (const InterfaceDesc* i : interfaces) {
        const std::string ikey = "Interface\\" + formatGuid(i->iid);
        editor.write(ikey, "", i->name);
        editor.write(ikey + "\\TypeLib", "", libid);
        editor.write(ikey + "\\TypeLib", "Version", version);
    }
}

void unregisterTypeLibrary(platform::registry::RegistryEditor& editor, const LibraryDesc& library,
                           std::span<const InterfaceDesc* const> interfaces) {
    // Removes TypeLib\{libid} as a whole, so every version registered under that libid goes, not
    // only library's own.
    editor.removeTree("TypeLib\\" + formatGuid(library.libid));
    for (const InterfaceDesc* i : interfaces) editor.removeTree("Interface\\" + formatGuid(i->iid));
}

}  // namespace com
