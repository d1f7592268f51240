/*
 * Checks JsStringLiteral in two ways, both driven by the single kCases table. The first compares
 * each literal with the exact text expected. The second, when node is installed, writes every
 * literal into a script and has Node compare the evaluated string's UTF-8 bytes with a hex copy of
 * the intended text.
 */
#include "platform/text/js_string_literal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace platform::text {
namespace {

struct Case {
    const char* name;
    std::string input;
    std::string literal;
};

const Case kCases[] = {
    {"empty", "", R"("")"},
    {"plain", "abc 123", R"("abc 123")"},
    {"quotes", "say \"hi\" it's", R"("say \"hi\" it\'s")"},
    {"backslashes", "C:\\dir\\a.txt", R"("C:\\dir\\a.txt")"},
    {"line breaks and tab", "a\r\nb\tc", R"("a\r\nb\tc")"},
    {"other controls", std::string("\0\x01\x1F\x7F", 4), R"("\u0000\u0001\u001F\u007F")"},
    {"line separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
    {"script end", "</script><!--", R"("\u003C/script>\u003C!--")"},
    {"chinese kept", "中文", "\"中文\""},
    {"invalid utf-8", "a\xFF" "b", "\"a\uFFFD" "b\""},
};

TEST(JsStringLiteral, EscapesEveryDangerousCharacter) {
    for (const auto& c : kCases) EXPECT_EQ(JsStringLiteral(c.input), c.literal) << c.name;
}

// The literal must evaluate back to the input text in a real JavaScript engine.
TEST(JsStringLiteral, EvaluatesToTheInputInNode) {
    // The probe runs through the shell; a nonzero status means no node on PATH, and the test is
    // skipped rather than failed.
    if (std::system("command -v node >/dev/null 2>&1") != 0) GTEST_SKIP() << "node not installed";
    // The process id in the directory name keeps concurrent runs from sharing a script.
    const auto dir = std::filesystem::temp_directory_path() / ("jslit-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto script = dir / "check.js";
    {
        std::ofstream out(script, std::ios::binary);
        out << "const cases = [\n";
        for (const auto& c : kCases) {
            // The expected text travels as UTF-8 hex, independent of our escaper.
            std::string want = c.input == "a\xFF" "b" ? std::string("a\uFFFD" "b") : c.input;
            std::ostringstream hex;
            for (unsigned char ch : want) {
                char b[3];
                std::snprintf(b, sizeof b, "%02x", ch);
                hex << b;
            }
            // Each row pairs the literal, pasted in as code, with the hex in single quotes; hex
            // digits need no escaping.
            out << "  [" << JsStringLiteral(c.input) << ", '" << hex.str() << "'],\n";
        }
        out << "];\n"
               "let bad = 0;\n"
               "for (const [got, hex] of cases) {\n"
               "  if (Buffer.from(got, 'utf8').toString('hex') !== hex) { console.log('mismatch', hex); bad++; }\n"
               "}\n"
               "process.exit(bad ? 1 : 0);\n";
    }
    const int rc = std::system(("node " + script.string()).c_str());
    // The directory is removed before the assertion so a failing run leaves nothing behind.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(rc, 0);
}

}  // namespace
}  // namespace platform::text
