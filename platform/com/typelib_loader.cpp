/*
 * Opens type libraries that shared object files carry. A CarriedTypeLibrary adds its library to a
 * process-wide list under the library's file for its lifetime. load makes the path canonical and
 * looks in that list. If nothing is found, it opens the file with dlopen and looks again, then
 * wraps the found description in an ITypeLib. loadRegTypeLib first finds the file through the
 * registry and requires the library to carry the registered libid.
 */
#include "platform/com/typelib_loader.h"

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/error_info.h"
#include "platform/com/library_path.h"
#include "platform/registry/com_registration.h"
#include "platform/registry/registry_error.h"

namespace com {

namespace {

// The type libraries the files loaded in this process carry, with the file of each.
class CarriedLibraries {
public:
    static CarriedLibraries& instance() {
        // Created on first use, with initialization the language makes thread-safe.
        static CarriedLibraries libraries;
        return libraries;
    }

    void add(const LibraryDesc& library) {
        // The file is looked up before the lock is taken.
        const std::string file = libraryPathOf(&library);
        std::lock_guard lock(mutex_);
        entries_.push_back({&library, file});
    }
    void remove(const LibraryDesc& library) {
        std::lock_guard lock(mutex_);
        // Removes every entry for this library.
        std::erase_if(entries_, [&](const Entry& e) { return e.library == &library; });
    }
    // The library `file` carries (the one with `libid` when given); null when none.
    const LibraryDesc* find(const std::string& file, const GUID* libid) {
        // The first entry in registration order whose file string is equal wins.
        std::lock_guard lock(mutex_);
        for (const Entry& e : entries_)
            if (e.file == file && (!libid || e.library->libid == *libid)) return e.library;
        return nullptr;
    }

private:
    struct Entry {
        const LibraryDesc* library;
        std::string file;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

HRESULT fail(HRESULT code, const std::string& description) {
    // Records error info with "TypeLib" as its source, then returns `code`.
    return reportError(code, {description, "TypeLib", ITypeLib::kIid, {}, 0});
}

HRESULT load(const std::string& path, const GUID* libid, ITypeLib** library) {
    if (!library) return E_POINTER;
    *library = nullptr;
    std::error_code ec;
    // Fails for a file that does not exist. The canonical path is what the list is matched
    // against.
    const std::string file = std::filesystem::canonical(path, ec).string();
    if (ec) return fail(TYPE_E_CANTLOADLIBRARY, "cannot find the type library file " + path);
    // A file whose libraries are already in the list is not opened again.
    const LibraryDesc* found = CarriedLibraries::instance().find(file, libid);
    if (!found) {
        // RTLD_NODELETE: the descriptions stay where the library objects point.
        void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_NODELETE);
        if (!handle) {
            // Prefers the loader's own message.
            const char* why = ::dlerror();
            return fail(TYPE_E_CANTLOADLIBRARY, why ? why : "cannot load " + file);
        }
        // The second lookup finds what the file added while loading, such as CarriedTypeLibrary
        // objects it constructed. With RTLD_NODELETE, dlclose leaves the file mapped, so found
        // descriptions stay valid.
        found = CarriedLibraries::instance().find(file, libid);
        ::dlclose(handle);
    }
    // With a libid, a file that carries only other libraries fails here.
    if (!found) {
        const std::string which = libid ? "the type library " + formatGuid(*libid) : "a type library";
        return fail(TYPE_E_CANTLOADLIBRARY, file + " does not carry " + which);
    }
    *library = makeTypeLib(*found).detach();
    return S_OK;
}

}  // namespace

CarriedTypeLibrary::CarriedTypeLibrary(const LibraryDesc& library) : library_(library) {
    // Listed from construction to destruction, so `library` must outlive this object.
    CarriedLibraries::instance().add(library_);
}

CarriedTypeLibrary::~CarriedTypeLibrary() { CarriedLibraries::instance().remove(library_); }

// Without a libid, the first library the file carries is taken.
HRESULT loadTypeLib(const std::string& path, ITypeLib** library) { return load(path, nullptr, library); }

HRESULT loadRegTypeLib(const platform::registry::RegistryStore& registry, const GUID& libid, uint16_t major,
                       uint16_t minor, ITypeLib** library) {
    if (!library) return E_POINTER;
    *library = nullptr;
    std::optional<std::filesystem::path> file;
    try {
        // Looks up by the libid as a string plus the version. A registry read error becomes
        // REGDB_E_READREGDB.
        file = platform::registry::findTypeLibraryFile(registry, formatGuid(libid), major, minor);
    } catch (const platform::registry::RegistryError& e) {
        return fail(REGDB_E_READREGDB, e.what());
    }
    if (!file) {
        // Example message: "type library {…} 1.0 is not registered".
        return fail(TYPE_E_LIBNOTREGISTERED, "type library " + formatGuid(libid) + " " + std::to_string(major) +
                                                 "." + std::to_string(minor) + " is not registered");
    }
    // Passing the libid makes the file's matching library the one returned.
    return load(file->string(), &libid, library);
}

}  // namespace com
