// What a server library writes into the registry store when it registers: its class
// (CLSID\{clsid} with InprocServer32 and ProgID, and the ProgID's own key) and its type
// library (TypeLib\{libid}, Interface\{iid}); and how it finds its own file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/com/type_description.h"

namespace platform::registry {
class RegistryEditor;
}

namespace com {

// The absolute path of the library holding `symbol` (dladdr, then realpath); empty on failure.
std::string libraryPathOf(const void* symbol);

struct InprocServerEntry {
    CLSID clsid;
    std::string description;   // default value of CLSID\{clsid} and of the ProgID key
    std::string progId;        // may be empty
    std::string libraryPath;
    std::string threadingModel = "Apartment";
};

void registerInprocServer(platform::registry::RegistryEditor& editor, const InprocServerEntry& entry);
// Removes CLSID\{clsid} and, when given, the ProgID key.
void unregisterInprocServer(platform::registry::RegistryEditor& editor, REFCLSID clsid, std::string_view progId);

// TypeLib\{libid}\<major>.<minor> (the help string, FLAGS, 0\linux = the file holding the
// library) and Interface\{iid} (name, TypeLib with its Version) for each interface.
void registerTypeLibrary(platform::registry::RegistryEditor& editor, const LibraryDesc& library,
                         std::span<const InterfaceDesc* const> interfaces, std::string_view libraryPath);
void unregisterTypeLibrary(platform::registry::RegistryEditor& editor, const LibraryDesc& library,
                           std::span<const InterfaceDesc* const> interfaces);

}  // namespace com
