#pragma once
// Where in-process COM classes and type libraries are recorded in the registry, written
// by a server's registration entries and read by the loader: one place for the layout.
//
//   CLSID\{clsid}                     @ = description
//   CLSID\{clsid}\InprocServer32      @ = library path, "ThreadingModel"
//   CLSID\{clsid}\ProgID|Version|TypeLib, and any further subkeys the class asks for
//   <ProgID>                          @ = description;  <ProgID>\Clsid  @ = {clsid}
//   TypeLib\{libid}\<maj>.<min>       @ = help string; \0\linux @ = file; \FLAGS; \HELPDIR
//   Interface\{iid}                   @ = name; \ProxyStubClsid32; \TypeLib @ = {libid}, "Version"
// Identifiers are the "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" text; others are a RegistryError.

#include "platform/registry/registry_store.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry {

struct InprocServerClass {
    std::string clsid;
    std::string description;
    std::filesystem::path server;  // absolute path of the library
    std::string threadingModel = "Apartment";
    std::string progId;       // empty: none
    std::string version;      // "1.0"; empty: none
    std::string typeLibrary;  // LIBID; empty: none
    // Further subkeys below CLSID\{clsid} ("MiscStatus\1"), with a default value or none.
    std::vector<std::pair<std::string, std::optional<std::string>>> extraKeys;
};

struct TypeLibraryInterface {
    std::string iid;
    std::string name;
};

struct TypeLibraryRegistration {
    std::string libid;
    uint16_t major = 1;
    uint16_t minor = 0;
    std::string helpString;
    std::filesystem::path file;  // the library or program that carries it
    uint32_t flags = 0;
    std::vector<TypeLibraryInterface> interfaces;  // dual interfaces, marshalled as automation
};

void registerInprocServer(RegistryEditor& registry, const InprocServerClass& entry);
// Removes the class; its ProgID only while that still names this class.
void unregisterInprocServer(RegistryEditor& registry, std::string_view clsid, std::string_view progId);

void registerTypeLibrary(RegistryEditor& registry, const TypeLibraryRegistration& entry);
// Removes this version, the library key once no version is left, and the interfaces
// that still belong to this library.
void unregisterTypeLibrary(RegistryEditor& registry, const TypeLibraryRegistration& entry);

struct InprocServerEntry {
    std::filesystem::path server;
    std::string threadingModel;
};
std::optional<InprocServerEntry> findInprocServer(const RegistryStore& registry, std::string_view clsid);
std::optional<std::string> findClassIdByProgId(const RegistryStore& registry, std::string_view progId);
// The file registered for type library `libid` at version major.minor, or at the highest
// later minor version of that major one; nullopt when none is registered.
std::optional<std::filesystem::path> findTypeLibraryFile(const RegistryStore& registry, std::string_view libid,
                                                         uint16_t major, uint16_t minor);

}  // namespace platform::registry
