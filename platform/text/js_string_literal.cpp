#include "platform/text/js_string_literal.h"

#include <cstdio>

#include "platform/text/utf16.h"

namespace platform::text {

std::string JsStringLiteral(std::string_view utf8) {
    std::string out;
    // The extra 2 bytes are for the two enclosing quotes.
    out.reserve(utf8.size() + 2);
    out.push_back('"');
    size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t cp = decodeUtf8(utf8, pos);
        switch (cp) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\'': out += "\\'"; continue;
            case '\n': out += "\\n"; continue;
            case '\r': out += "\\r"; continue;
            case '\t': out += "\\t"; continue;
            default: break;
        }
        if (cp < 0x20 || cp == 0x7F || cp == '<' || cp == 0x2028 || cp == 0x2029) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(cp));
            out += escape;
        } else {
            appendUtf8(out, cp);
        }
    }
    out.push_back('"');
    return out;
}

}  // namespace platform::text
