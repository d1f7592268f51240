#include "host/windowmethods/browser_url.h"

#include <gtest/gtest.h>

#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane {
namespace {

TEST(BrowserUrl, OnlyWebAndFtpAddressesAreOpened) {
    struct Case {
        std::string value;
        std::optional<std::string> url;
    };
    // Each case pairs an input with the expected URL, where nullopt means refused. Surrounding
    // spaces and a trailing newline are trimmed. A scheme without "//", an inner space or a
    // control character is refused.
    const Case cases[] = {
        {"http://example.test/a?b=1", "http://example.test/a?b=1"},
        {"  HTTPS://example.test  ", "HTTPS://example.test"},
        {"ftp://files.test/x.zip", "ftp://files.test/x.zip"},
        {"www.example.test", "http://www.example.test"},
        {"localhost:8080/page", "http://localhost:8080/page"},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"mailto:a@b.test", std::nullopt},
        {"http:example.test", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"http://a.test/ -x", std::nullopt},
        {"http://a.test/\n", "http://a.test/"},
        {"http://a.test/\x01", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(BrowserUrl(c.value), c.url) << c.value;
}

TEST(BrowserUrl, OpenIEHandsOnlyAcceptedAddressesToTheDesktop) {
    platform::ui::RecordingShellOpen shell;
    EXPECT_TRUE(OpenIE("example.test", shell));
    EXPECT_FALSE(OpenIE("calc.exe; rm -rf /", shell));
    shell.scriptResult({false, "no handler"});
    EXPECT_FALSE(OpenIE("https://example.test", shell));
    // The refused command never reaches the shell. The scripted failure is still recorded as
    // opened, even though OpenIE returned false for it.
    EXPECT_EQ(shell.opened(), (std::vector<std::string>{"http://example.test", "https://example.test"}));
}

}  // namespace
}  // namespace halvane
