// What the library's four exported entries do: the class object of QuarnAudioPlay, whether
// the library is still in use, and the registry entries of the class and its type library.
#pragma once

#include <string>

#include "platform/com/class_factory.h"
#include "platform/registry/com_registration.h"

namespace sonelle {

// The class and type library entries for a library at `libraryPath`.
platform::registry::InprocServerClass ClassRegistration(const std::string& libraryPath);
platform::registry::TypeLibraryRegistration LibraryRegistration(const std::string& libraryPath);

// Writes (or removes) both into the per-user registry; SELFREG_E_CLASS on failure, with
// the reason as this thread's error information.
com::HRESULT RegisterServer(const std::string& libraryPath);
com::HRESULT UnregisterServer(const std::string& libraryPath);

// The library's live controls and server locks.
com::ServerModule& Module();
// The class factory of QuarnAudioPlay: controls on the process's audio engine and on the
// event loop of the thread that creates them (RPC_E_WRONG_THREAD on any other thread).
com::IClassFactory& Factory();

}  // namespace sonelle
