#pragma once
// The registry file's text form: reads a file's text into a tree (a damaged text is a
// RegistryError naming the line) and writes a tree back as text.
//
// Format (UTF-8, LF line ends; CR LF is read too):
//   HALVANE REGISTRY 1                 first line, always
//   ; comment                          blank lines and lines starting with ';' are skipped
//   [CLSID\{...}\InprocServer32]       a key: its full path between '[' and the last ']'
//   @="/usr/lib/x.so"                  the key's default value
//   "ThreadingModel"="Apartment"       a named value
// Names and values are in double quotes with the escapes \\ \" \n \r \t. Every key is
// written with its own line, in case-insensitive order, parents before children; a key
// line names its parents implicitly. A later line for the same value replaces it. An
// empty file (created but never written) is an empty registry.

#include "platform/registry/registry_tree.h"

#include <string>
#include <string_view>

namespace platform::registry {

inline constexpr std::string_view kRegistryHeader = "HALVANE REGISTRY 1";

// `source` names the file in error messages.
RegistryTree parseRegistryText(std::string_view text, const std::string& source);
std::string formatRegistryText(const RegistryTree& tree);

}  // namespace platform::registry
