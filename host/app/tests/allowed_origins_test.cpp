#include <gtest/gtest.h>

#include "host/app/host_session.h"
#include "host/windows/start_url.h"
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

// Folder names that mean something in a URL: the rule still covers exactly the program
// folder, whose pages (start page included) get their URLs from the same encoding.
TEST(AllowedPageOrigins, ProgramFolderWithUrlCharactersInItsName) {
    const char* folders[] = {"/opt/a#b", "/opt/a?b", "/opt/100%", "/opt/a b", "/opt/%41", "/opt/x#/y"};
    for (const char* folder : folders) {
        platform::browser::OriginPolicy policy(AllowedPageOrigins("", folder, {}));
        const std::string inside = StartUrl(".\\web\\", "page.htm", folder);
        EXPECT_TRUE(policy.allows(inside)) << folder << ": " << inside;
        EXPECT_TRUE(policy.allows(StartUrl(".\\", "a.htm?id=5#top", folder))) << folder;
        // The parent folder and a sibling sharing the name's start stay outside.
        EXPECT_FALSE(policy.allows(StartUrl(".\\", "a.htm", "/opt"))) << folder;
        EXPECT_FALSE(policy.allows(StartUrl(".\\", "a.htm", std::string(folder) + "x"))) << folder;
        EXPECT_FALSE(policy.allows("file:///opt/a")) << folder;
    }
}

}  // namespace
}  // namespace halvane
