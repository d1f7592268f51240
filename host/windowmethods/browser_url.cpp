#include "host/windowmethods/browser_url.h"

#include <algorithm>
#include <cctype>

namespace halvane {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool IsSchemeChar(unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

// "host:8080" names a host and its port, not a scheme "host".
bool IsPort(std::string_view afterColon) {
    return !afterColon.empty() &&
           std::all_of(afterColon.begin(), afterColon.end(), [](unsigned char c) { return std::isdigit(c); });
}

}  // namespace

std::optional<std::string> BrowserUrl(std::string_view value) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    if (value.empty()) return std::nullopt;
    for (unsigned char c : value) {
        if (c <= 0x20 || c == 0x7F) return std::nullopt;
    }
    // A scheme is letters and a few signs up to the first ":" that is not a port's.
    const size_t colon = value.find(':');
    const size_t stop = std::min(value.find_first_of("/?#"), value.size());
    const bool hasScheme = colon != std::string_view::npos && colon > 0 && colon < stop &&
                           std::isalpha(static_cast<unsigned char>(value[0])) &&
                           std::all_of(value.begin(), value.begin() + colon, IsSchemeChar) &&
                           !IsPort(value.substr(colon + 1, stop - colon - 1));
    if (!hasScheme) {
        if (value.starts_with("/") || value.starts_with("\\")) return std::nullopt;
        return "http://" + std::string(value);
    }
    const std::string scheme = Lower(value.substr(0, colon));
    if (scheme != "http" && scheme != "https" && scheme != "ftp") return std::nullopt;
    // "http:example" has a scheme but no "//", so it is refused.
    if (!value.substr(colon + 1).starts_with("//")) return std::nullopt;
    return std::string(value);
}

bool OpenIE(std::string_view urlValue, platform::ui::ShellOpen& shell) {
    const std::optional<std::string> url = BrowserUrl(urlValue);
    if (!url) return false;
    return shell.openUri(*url).launched;
}

}  // namespace halvane
