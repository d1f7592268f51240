// UTF-8 <-> UTF-16 for the wide ODBC API (ill-formed input becomes U+FFFD, never an error).
#pragma once

#include <string>
#include <string_view>

namespace platform::ado {

std::u16string utf8ToUtf16(std::string_view s);
std::string utf16ToUtf8(std::u16string_view s);

}  // namespace platform::ado
