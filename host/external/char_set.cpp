/*
 * Applies the rule stated in the header: allowed characters first, then the checks on the dot.
 */
#include "host/external/char_set.h"

#include <algorithm>

namespace halvane {

bool IsInCharSet(std::string_view text, std::string_view set) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 32 || byte > 127 || set.find(c) == std::string_view::npos) return false;
    }
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) return true;
    if (text.find('.', dot + 1) != std::string_view::npos) return false;
    if (dot == 0 || dot == text.size() - 1) return false;
    // Only zeros before the dot are counted: "10.5" and "0.5" pass, "100.5" fails, and zeros after
    // the dot don't matter.
    return std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(dot), '0') <= 1;
}

}  // namespace halvane
