// OpenIE's page-given address: only web and FTP addresses reach the desktop's default
// handler, and never through a command line or shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/shell_open.h"

namespace halvane {

// The address to open: an http, https or ftp URL as given (blanks around it dropped), a
// bare host or host/path with "http://" in front; none for other schemes, empty text,
// blanks inside or control characters.
std::optional<std::string> BrowserUrl(std::string_view urlValue);

// Opens BrowserUrl(urlValue) with the default handler; false when refused or not launched.
bool OpenIE(std::string_view urlValue, platform::ui::ShellOpen& shell);

}  // namespace halvane
