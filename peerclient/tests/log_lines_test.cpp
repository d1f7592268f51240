/*
 * Checks that each CP936 log literal, decoded through iconv, equals its UTF-8 reference text, and
 * pins the leading bytes of one literal without iconv.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "peerclient/tests/log_reference.h"

namespace tarnlink::test {
namespace {

// Sizing the buffer at four output bytes per input byte leaves room, because a CP936 byte or byte
// pair never needs more than three UTF-8 bytes.
std::string fromCp936(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    std::string out(bytes.size() * 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    char* o = out.data();
    size_t outLeft = out.size();
    const size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    // An invalid or cut sequence gives a marker text, so the EXPECT_EQ fails and shows that text
    // instead of a partial decode.
    if (r == static_cast<size_t>(-1)) return "<invalid>";
    out.resize(out.size() - outLeft);
    return out;
}

TEST(LogLines, Cp936LiteralsDecodeToTheReferenceTexts) {
    for (const LogReference& line : kLogReferences) {
        // Ports print with %u; the reference uses a long conversion.
        std::string expected = line.utf8;
        // Each pass replaces the first remaining "%ld", so every occurrence in the reference text
        // becomes "%u".
        for (size_t at; (at = expected.find("%ld")) != std::string::npos;) expected.replace(at, 3, "%u");
        EXPECT_EQ(fromCp936(line.cp936), expected);
    }
    // Compares raw bytes, so this check holds even if the local iconv maps CP936 differently.
    EXPECT_EQ(std::string(log::kUserLogoutClose).substr(0, 12),
              std::string("\xd3\xc3\xbb\xa7\xcd\xcb\xb3\xf6\xb9\xd8\xb1\xd5"));
}

}  // namespace
}  // namespace tarnlink::test
