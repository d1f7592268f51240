/*
 * Checks the CP936 codec: strict round trips, the offsets strict calls report, the replacements
 * lossy calls make, and repeated conversions from eight threads at once.
 */
#include "platform/text/cp936.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace platform::text {
namespace {

// "中文.skn" and "€" in CP936.
const std::string kChineseGbk = "\xD6\xD0\xCE\xC4.skn";
const std::string kChineseUtf8 = "中文.skn";

TEST(Cp936, RoundTripsChineseText) {
    EXPECT_EQ(cp936ToUtf8(kChineseGbk), kChineseUtf8);
    EXPECT_EQ(utf8ToCp936(kChineseUtf8), kChineseGbk);
    EXPECT_EQ(cp936ToUtf8("\x80"), "€");
    EXPECT_EQ(utf8ToCp936(""), "");
    // The left quotation marks the JSON writer substitutes for quotes.
    EXPECT_EQ(utf8ToCp936("\u2018\u201C"), "\xA1\xAE\xA1\xB0");
}

TEST(Cp936, StrictCallsReportTheOffendingOffset) {
    struct Case {
        const char* name;
        bool decode;
        std::string input;
        size_t offset;
    };
    // Decode offsets point at the start of the bad sequence: for a lead byte followed by a space,
    // the lead at offset 1 is reported, not the space.
    const Case cases[] = {
        {"lone lead byte at end", true, "ab\xD6", 2},
        {"lead with invalid trail", true, "a\xD6\x20z", 1},
        {"0xFF byte", true, "\xFF", 0},
        {"character outside CP936", false, "ok\xF0\x9F\x98\x80", 2},
        {"invalid UTF-8 input", false, "x\xC0\xAF", 1},
    };
    for (const auto& c : cases) {
        try {
            // Both branches yield strings, so the conditional only chooses which call runs, and
            // its result is dropped.
            c.decode ? cp936ToUtf8(c.input) : utf8ToCp936(c.input);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EncodingError& e) {
            EXPECT_EQ(e.offset(), c.offset) << c.name;
        }
    }
}

TEST(Cp936, LossyCallsReplaceAndKeepTheRest) {
    // A lead byte with a space as its trail drops only the lead, so the space is kept. The stray
    // byte gives a second U+FFFD, and decoding then resumes for the final pair.
    EXPECT_EQ(cp936ToUtf8Lossy("a\xD6\x20z\xFF" "\xD6\xD0"), "a\uFFFD z\uFFFD中");
    EXPECT_EQ(cp936ToUtf8Lossy("ab\xD6"), "ab\uFFFD");
    // The unrepresentable character and the trailing bad UTF-8 byte each become one '?'.
    EXPECT_EQ(utf8ToCp936Lossy("中\xF0\x9F\x98\x80文\xC0"), "\xD6\xD0?\xCE\xC4?");
}

TEST(Cp936, ConvertsConcurrentlyFromManyThreads) {
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (size_t t = 0; t < failures.size(); ++t) {
        // Converters are thread_local, so each thread converts with its own descriptors and writes
        // only to its own failures slot.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (cp936ToUtf8(utf8ToCp936(kChineseUtf8)) != kChineseUtf8) ++failures[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
}  // namespace platform::text
