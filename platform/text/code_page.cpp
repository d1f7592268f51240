/*
 * Converts bytes in a Windows code page to UTF-8. Code page 936 goes to its own lossy codec, and
 * any other number is mapped to an iconv name that an IconvConverter is built for once, in the
 * constructor. toUtf8 converts as far as it can, puts U+FFFD in place of the byte that failed, and
 * carries on after that byte until the input is used up.
 */
#include "platform/text/code_page.h"

#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace platform::text {
namespace {

constexpr int kCp936 = 936, kUtf16 = 1200, kAscii = 367, kMacRoman = 10000, kMacRomanOld = 32768,
              kLatin1Old = 32769;

// For example: 10000 and 32768 give "MACINTOSH", 32769 gives "CP1252", and 437 gives "CP437". 1200
// and anything outside 300–1999 throw.
std::string iconvName(int codePage) {
    switch (codePage) {
        case kAscii: return "ASCII";
        case kMacRoman:
        case kMacRomanOld: return "MACINTOSH";
        case kLatin1Old: return "CP1252";
        default: break;
    }
    // UTF-16 is no byte code page; what lies outside the Windows ANSI and OEM numbers is unknown.
    if (codePage == kUtf16 || codePage < 300 || codePage > 1999)
        throw EncodingError("unknown code page " + std::to_string(codePage), 0);
    return "CP" + std::to_string(codePage);
}

}  // namespace

CodePageDecoder::CodePageDecoder(int codePage) : cp936_(codePage == kCp936) {
    if (!cp936_) converter_ = std::make_unique<IconvConverter>("UTF-8", iconvName(codePage).c_str());
}

std::string CodePageDecoder::toUtf8(std::string_view bytes) {
    if (cp936_) return cp936ToUtf8Lossy(bytes);
    std::string out;
    while (true) {
        // The result is taken as the offset of the first byte that did not convert, or npos when
        // everything did. For "A\x81B" with a failure at 1, "A" is appended, then U+FFFD, and the
        // loop resumes at "B".
        const size_t bad = converter_->convert(bytes, out);
        if (bad == std::string_view::npos) return out;
        appendUtf8(out, 0xFFFD);
        bytes.remove_prefix(bad + 1);
    }
}

}  // namespace platform::text
