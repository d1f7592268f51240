// Where type libraries come from: the programs and server libraries that carry them (as a
// file of the platform carries its type library as a resource), found by the file or by the
// registry's record of which file carries a library (TypeLib\{libid}\<version>\0\linux).
#pragma once

#include <string>

#include "platform/com/typelib.h"

namespace platform::registry {
class RegistryStore;
}

namespace com {

// Makes `library` a type library that the program or library file holding this object
// carries: a static object of that file, there as long as the file is loaded.
class CarriedTypeLibrary {
public:
    explicit CarriedTypeLibrary(const LibraryDesc& library);
    ~CarriedTypeLibrary();
    CarriedTypeLibrary(const CarriedTypeLibrary&) = delete;
    CarriedTypeLibrary& operator=(const CarriedTypeLibrary&) = delete;

private:
    const LibraryDesc& library_;
};

// The type library a program or library file carries; a file not yet in the process is
// loaded (its static objects run, as when its classes are created). TYPE_E_CANTLOADLIBRARY
// when it cannot be loaded or carries none. Failures set this thread's error info.
HRESULT loadTypeLib(const std::string& path, ITypeLib** library);

// The type library registered as `libid` at version major.minor, or at the highest later
// minor version of that major one, from the file the registry names for it.
// TYPE_E_LIBNOTREGISTERED when none is registered, TYPE_E_CANTLOADLIBRARY when that file
// cannot be loaded or does not carry it. Failures set this thread's error info.
HRESULT loadRegTypeLib(const platform::registry::RegistryStore& registry, const GUID& libid, uint16_t major,
                       uint16_t minor, ITypeLib** library);

}  // namespace com
