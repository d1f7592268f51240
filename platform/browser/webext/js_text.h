// Texts between the channel's UTF-8 and JavaScriptCore's UTF-16 strings.
#pragma once

#include <JavaScriptCore/JavaScript.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::browser::webext {

// An owned engine string made from UTF-8: bytes that are not UTF-8 become
// U+FFFD, NULs are kept.
class JsString {
public:
    explicit JsString(std::string_view utf8);
    ~JsString() { JSStringRelease(s_); }
    JsString(const JsString&) = delete;
    JsString& operator=(const JsString&) = delete;

    JSStringRef get() const { return s_; }

private:
    JSStringRef s_;
};

// The UTF-8 of an engine string; unpaired surrogates become U+FFFD.
std::string utf8Of(JSStringRef s);
// String(v) as UTF-8; nullopt when the conversion threw (the exception is in *exception).
std::optional<std::string> textOf(JSContextRef ctx, JSValueRef v, JSValueRef* exception);

}  // namespace platform::browser::webext
