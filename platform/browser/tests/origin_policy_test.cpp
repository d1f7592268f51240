#include "platform/browser/origin_policy.h"

#include <gtest/gtest.h>

namespace platform::browser {
namespace {

TEST(OriginPolicy, AllowsOnlyListedOriginsAndFolders) {
    const OriginPolicy policy({OriginPolicy::ruleFor("file:///opt/app/web/index.htm"), "http://office.local:8080/app/",
                               "https://Secure.Example"});
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"file:///opt/app/web/index.htm", true},
        {"file:///opt/app/web/sub/page.htm", true},
        {"file://localhost/opt/app/web/a.htm", true},
        {"file:///opt/app/web2/a.htm", false},
        {"file:///opt/app/a.htm", false},
        {"file:///opt/app/web/../secret.htm", false},
        {"file:///opt/app/web/%2e%2e/secret.htm", false},
        {"file://otherhost/opt/app/web/a.htm", false},
        {"http://office.local:8080/other/path", true},
        {"http://OFFICE.local:8080/", true},
        {"http://office.local/", false},
        {"https://office.local:8080/", false},
        {"https://secure.example/x", true},
        {"https://secure.example:443/x", true},
        {"https://secure.example.evil/x", false},
        {"about:blank", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(policy.allows(c.url), c.allowed) << c.url;
}

TEST(OriginPolicy, RulesSurviveTheTripToAnotherProcess) {
    const OriginPolicy first({"file:///opt/a%20b/web/", "http://h:81"});
    const OriginPolicy second(first.rules());
    EXPECT_TRUE(second.allows("file:///opt/a%20b/web/x.htm"));
    EXPECT_TRUE(second.allows("http://h:81/y"));
    EXPECT_FALSE(second.allows("http://h/y"));
}

TEST(OriginPolicy, EmptyPolicyAllowsNothing) {
    const OriginPolicy none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.allows("file:///index.htm"));
    EXPECT_TRUE(OriginPolicy::ruleFor("garbage").empty());
}

}  // namespace
}  // namespace platform::browser
