/*
 * Checks that compile-time makeGuid and run-time parseGuid yield the same fields, that parsing
 * accepts lowercase hex while formatGuid writes uppercase in braces, and that malformed text is
 * refused.
 */
#include "platform/com/guid.h"

#include <gtest/gtest.h>

namespace com {
namespace {

constexpr GUID kSample = makeGuid("{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0C}");

TEST(Guid, CompileTimeAndRuntimeParseAgreeAndFormatRoundTrips) {
    EXPECT_EQ(kSample.Data1, 0x99DD75A7u);
    EXPECT_EQ(kSample.Data2, 0xA437);
    EXPECT_EQ(kSample.Data3, 0x4DC7);
    EXPECT_EQ(kSample.Data4[0], 0x9C);
    EXPECT_EQ(kSample.Data4[7], 0x0C);
    auto parsed = parseGuid("{99dd75a7-a437-4dc7-9ce1-249e0b7a2f0c}");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, kSample);
    EXPECT_EQ(formatGuid(kSample), "{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0C}");
}

TEST(Guid, MalformedTextsAreRefused) {
    // The cases are empty text, no braces, one digit short, one digit too many, a wrong separator
    // and a non-hex digit.
    for (const char* text : {"", "99DD75A7-A437-4DC7-9CE1-249E0B7A2F0C", "{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0}",
                             "{99DD75A7-A437-4DC7-9CE1-249E0B7A2F0CC}", "{99DD75A7+A437-4DC7-9CE1-249E0B7A2F0C}",
                             "{99DD75G7-A437-4DC7-9CE1-249E0B7A2F0C}"})
        EXPECT_FALSE(parseGuid(text)) << text;
}

}  // namespace
}  // namespace com
