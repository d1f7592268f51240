/*
 * Converts text between UTF-8 and the engine's UTF-16 strings. JsString decodes UTF-8 one code
 * point at a time through GLib, turning each bad byte into U+FFFD and splitting code points above
 * U+FFFF into surrogate pairs. utf8Of walks the UTF-16 units back, joining valid pairs and
 * replacing lone surrogates. textOf lets the engine run String(v) and then passes the result
 * through utf8Of.
 */
#include "platform/browser/webext/js_text.h"

#include <glib.h>

#include <vector>

namespace platform::browser::webext {
namespace {

constexpr gunichar kReplacement = 0xFFFD;

void appendUtf8(std::string& out, gunichar c) {
    // Six bytes hold the longest sequence g_unichar_to_utf8 writes.
    char buf[6];
    out.append(buf, static_cast<size_t>(g_unichar_to_utf8(c, buf)));
}

}  // namespace

JsString::JsString(std::string_view utf8) {
    std::vector<JSChar> units;
    units.reserve(utf8.size());
    const char* p = utf8.data();
    const char* end = p + utf8.size();
    while (p < end) {
        // A NUL is a character of its own here; GLib's decoder would refuse it.
        gunichar c = *p == '\0' ? 0 : g_utf8_get_char_validated(p, end - p);
        // GLib gives -1 for an invalid sequence and -2 for one cut off at the end; stepping one
        // byte means each bad byte becomes one U+FFFD, so "a\xFFb" gives a, U+FFFD, b.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            c = kReplacement;
            ++p;
        } else {
            p = *p == '\0' ? p + 1 : g_utf8_next_char(p);
        }
        // U+1F600 leaves 0xF600 after the subtraction, giving 0xD800 + 0x3D = 0xD83D and then
        // 0xDC00 + 0x200 = 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            units.push_back(static_cast<JSChar>(0xD800 + (c >> 10)));
            units.push_back(static_cast<JSChar>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<JSChar>(c));
        }
    }
    s_ = JSStringCreateWithCharacters(units.data(), units.size());
}

std::string utf8Of(JSStringRef s) {
    const JSChar* u = JSStringGetCharactersPtr(s);
    const size_t n = JSStringGetLength(s);
    std::string out;
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const gunichar c = u[i];
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((c - 0xD800) << 10) + (u[i + 1] - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            appendUtf8(out, kReplacement);
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

std::optional<std::string> textOf(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    // A null result means String(v) threw; the copy is owned here, so it is released once it has
    // been converted.
    JSStringRef s = JSValueToStringCopy(ctx, v, exception);
    if (!s) return std::nullopt;
    std::string out = utf8Of(s);
    JSStringRelease(s);
    return out;
}

}  // namespace platform::browser::webext
