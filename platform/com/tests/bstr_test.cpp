/*
 * Tests BSTR allocation and the Bstr wrapper: a length held in the prefix instead of being found
 * by a terminator, null treated as the empty string, UTF-8 round trips, and how ownership passes
 * between owners.
 */
#include "platform/com/bstr.h"

#include <gtest/gtest.h>

namespace com {
namespace {

TEST(Bstr, LengthPrefixHoldsEmbeddedNulsAndNullIsEmpty) {
    const char16_t text[] = u"a\0b\0c";
    // The length is passed explicitly because the text holds NULs. Its 5 characters take 10 bytes
    // by SysStringByteLen, and index 5 still holds a terminator.
    BSTR s = SysAllocStringLen(text, 5);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(SysStringByteLen(s), 10u);
    EXPECT_EQ(s[5], u'\0');
    EXPECT_EQ(std::u16string_view(s, 5), std::u16string_view(text, 5));
    SysFreeString(s);

    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    EXPECT_EQ(Bstr().toUtf8(), "");
}

TEST(Bstr, Utf8RoundTripKeepsChineseSurrogatesAndNuls) {
    const std::string utf8 = std::string("话务秘书 \xF0\x9F\x8E\xB5 x") + '\0' + "y";
    Bstr b(std::string_view{utf8});
    // Four CJK characters, a space, the emoji's two UTF-16 units, " x", the NUL and "y" make 11
    // units.
    EXPECT_EQ(b.length(), 4u + 1u + 2u + 2u + 1u + 1u);  // the emoji is a surrogate pair
    EXPECT_EQ(b.view().substr(0, 4), u"话务秘书");
    EXPECT_EQ(b.toUtf8(), utf8);
}

TEST(Bstr, OwnershipMovesCopiesAndOutParameters) {
    Bstr a("abc");
    BSTR copy = a.copy();
    EXPECT_NE(copy, a.get());
    Bstr b = Bstr::adopt(copy);
    EXPECT_EQ(a, b);
    Bstr c = std::move(a);
    EXPECT_EQ(a.get(), nullptr);
    EXPECT_EQ(c.toUtf8(), "abc");
    *c.out() = SysAllocString(u"new");
    EXPECT_EQ(c.view(), u"new");
}

}  // namespace
}  // namespace com
