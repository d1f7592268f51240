/*
 * BSTRs are single malloc blocks holding a 32-bit byte count, then the characters, then one NUL
 * character. The pointer handed out points at the characters, so freeing the block and reading the
 * length both step back kPrefix bytes. Bstr owns one such pointer, and the UTF-8 helpers convert
 * through UTF-16.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/text/utf16.h"

namespace com {

namespace {

// The length prefix sits right before the characters, as callers of the platform expect.
constexpr size_t kPrefix = sizeof(uint32_t);

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length) {
    size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    // The whole block must fit in 32 bits; with a 64-bit size_t, a length of 0x80000000 gives
    // 0x100000000 bytes and returns null.
    if (bytes > UINT32_MAX - kPrefix - sizeof(OLECHAR)) return nullptr;
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
    if (!block) return nullptr;
    uint32_t prefix = static_cast<uint32_t>(bytes);
    std::memcpy(block, &prefix, kPrefix);
    auto* chars = reinterpret_cast<OLECHAR*>(block + kPrefix);
    if (text)
        std::memcpy(chars, text, bytes);
    else
        std::memset(chars, 0, bytes);
    // The terminator sits past the counted bytes and is not included in the prefix.
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    // The length stops at the first NUL, so text with embedded NULs must go through
    // SysAllocStringLen.
    return SysAllocStringLen(text, static_cast<uint32_t>(std::char_traits<char16_t>::length(text)));
}

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

uint32_t SysStringByteLen(BSTR text) {
    if (!text) return 0;
    uint32_t prefix;
    std::memcpy(&prefix, reinterpret_cast<unsigned char*>(text) - kPrefix, kPrefix);
    return prefix;
}

uint32_t SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

BSTR bstrFromUtf8(std::string_view utf8) {
    std::u16string wide = platform::text::utf8ToUtf16(utf8);
    return SysAllocStringLen(wide.data(), static_cast<uint32_t>(wide.size()));
}

std::string bstrToUtf8(BSTR text) { return platform::text::utf16ToUtf8(Bstr::view(text)); }

Bstr::Bstr(std::u16string_view text) : s_(SysAllocStringLen(text.data(), static_cast<uint32_t>(text.size()))) {
    if (!s_) throw std::bad_alloc();
}

// The self-check stops a self-move from freeing the string it is about to keep.
Bstr& Bstr::operator=(Bstr&& o) noexcept {
    if (this != &o) {
        SysFreeString(s_);
        s_ = o.release();
    }
    return *this;
}

Bstr Bstr::adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
}

BSTR Bstr::release() { return std::exchange(s_, nullptr); }

// Copies by stored length, so embedded NULs survive.
BSTR Bstr::copy() const { return s_ ? SysAllocStringLen(s_, length()) : nullptr; }

// The old text is freed before the callee writes into the slot, so it is not leaked.
BSTR* Bstr::out() {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
}

}  // namespace com
