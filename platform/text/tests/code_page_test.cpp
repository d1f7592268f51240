#include "platform/text/code_page.h"

#include <gtest/gtest.h>

#include "platform/text/cp936.h"

namespace platform::text {
namespace {

TEST(CodePageDecoder, DecodesTheCodePagesOldFilesName) {
    const struct {
        int codePage;
        std::string bytes;
        const char* utf8;
    } cases[] = {
        {936, "\xBF\xCD\xBB\xA7", "客户"},
        {1252, "caf\xE9 \x80", "café €"},
        {10000, "\x8E", "é"},
        {32769, "\xE9", "é"},
        {932, "\x93\xFA\x96\x7B", "日本"},
        {1251, "\xCF\xF0\xE8", "При"},
        {367, "a\xE9z", "a\uFFFDz"},  // not ASCII: one replacement, the rest kept
        {932, "x\x82", "x\uFFFD"},  // a lead byte cut off at the end
    };
    for (const auto& c : cases) {
        CodePageDecoder decoder(c.codePage);
        EXPECT_EQ(decoder.toUtf8(c.bytes), c.utf8) << c.codePage;
    }
    for (int unknown : {0, 1200, 12345, 65001}) EXPECT_THROW(CodePageDecoder{unknown}, EncodingError) << unknown;
}

}  // namespace
}  // namespace platform::text
