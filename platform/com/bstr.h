// BSTR: a UTF-16 string with a 32-bit byte-length prefix, so it may hold NULs, and Bstr,
// the owning wrapper. A null BSTR is the empty string.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/com/types.h"

namespace com {

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);  // text may be null: zero-filled
void SysFreeString(BSTR text);
uint32_t SysStringLen(BSTR text);      // characters, not counting the terminator
uint32_t SysStringByteLen(BSTR text);  // bytes

// UTF-8 to a new BSTR and back; invalid sequences become U+FFFD.
BSTR bstrFromUtf8(std::string_view utf8);
std::string bstrToUtf8(BSTR text);

// Owns one BSTR; move-only.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(std::u16string_view text);
    explicit Bstr(std::string_view utf8) : s_(bstrFromUtf8(utf8)) {}
    explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8)) {}
    Bstr(Bstr&& o) noexcept : s_(o.release()) {}
    Bstr& operator=(Bstr&& o) noexcept;
    ~Bstr() { SysFreeString(s_); }

    // Takes ownership of a BSTR allocated elsewhere.
    static Bstr adopt(BSTR s);
    // Copies a borrowed BSTR.
    static Bstr copyOf(BSTR s) { return Bstr(view(s)); }

    BSTR get() const { return s_; }
    BSTR release();
    BSTR copy() const;  // a new BSTR the caller owns
    // Address for an out parameter; frees the current text first.
    BSTR* out();

    uint32_t length() const { return SysStringLen(s_); }
    bool empty() const { return length() == 0; }
    std::u16string_view view() const { return view(s_); }
    std::string toUtf8() const { return bstrToUtf8(s_); }

    static std::u16string_view view(BSTR s) { return {s ? s : u"", SysStringLen(s)}; }

    friend bool operator==(const Bstr& a, const Bstr& b) { return a.view() == b.view(); }

private:
    BSTR s_ = nullptr;
};

}  // namespace com
