#include <gtest/gtest.h>

#include "host/app/host_session.h"
#include "platform/browser/origin_policy.h"

namespace halvane {
namespace {

TEST(AllowedPageOrigins, StartOriginProgramFolderAndListedOnly) {
    struct Case {
        const char* startUrl;
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"http://office:8080/app/index.htm", "http://office:8080/other/page.htm", true},
        {"http://office:8080/app/index.htm", "http://office/app/index.htm", false},
        {"http://office:8080/app/index.htm", "https://office:8080/app/index.htm", false},
        {"http://office:8080/app/index.htm", "file:///opt/h/web/child.htm", true},
        {"http://office:8080/app/index.htm", "http://intranet:9000/x.htm", true},
        {"file:///opt/h/web/index.htm", "file:///opt/h/help.htm", true},
        {"file:///opt/h/web/index.htm", "file:///opt/other/a.htm", false},
        {"file:///opt/h/web/index.htm", "file:///opt/hx/a.htm", false},
        {"", "http://evil.example/", false},
    };
    for (const Case& c : cases) {
        platform::browser::OriginPolicy policy(AllowedPageOrigins(c.startUrl, "/opt/h", {"http://intranet:9000"}));
        EXPECT_EQ(policy.allows(c.url), c.allowed) << c.startUrl << " -> " << c.url;
    }
}

}  // namespace
}  // namespace halvane
