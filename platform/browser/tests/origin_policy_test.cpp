/*
 * Checks OriginPolicy, which decides from a list of rules which page URLs may use the host bridge.
 * Rules are origins (scheme, host, port) or folders given as file URLs. Besides allows, the tests
 * cover folderOf (the allowed folder that holds a local page), originOf (a URL's normalised
 * origin), folderRule (which turns a path into a rule) and rules() (which lets a policy be rebuilt
 * from its rules). Local pages are judged by where their path really leads, through symbolic
 * links, and not only by how the path is written.
 */
#include "platform/browser/origin_policy.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace platform::browser {
namespace {

// The rule made from index.htm admits its whole folder (sub/page.htm yes, web2/ no). Host
// "localhost" counts as no host. Dot segments, written plainly or percent-encoded, never climb out
// of the folder. Hosts compare without regard to case. An explicit default port (443) matches a
// rule that gives none. A longer host that merely starts with an allowed one is refused.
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

// All three rules allow /opt/app/web/a.htm, and the broader /opt/app/ wins. The path is returned
// decoded, and a page outside every folder, or a non-file URL, gives "".
TEST(OriginPolicy, TheWidestAllowedFolderHoldsALocalPage) {
    const OriginPolicy policy({"file:///opt/app/web/", "file:///opt/app/", "http://office"});
    EXPECT_EQ(policy.folderOf("file:///opt/app/web/a.htm"), "/opt/app/");
    EXPECT_EQ(policy.folderOf("file:///opt/app/a%20b/a.htm"), "/opt/app/");
    EXPECT_EQ(policy.folderOf("file:///opt/other/a.htm"), "");
    EXPECT_EQ(policy.folderOf("http://office/a.htm"), "");
}

// The expectations say a page passes only when both its path as written and the place that path
// really leads lie inside the rule's folder. in/ resolves inside and passes; out/ leads to
// outside/ and fails; /app/web is the same folder reached without the /program link, so it fails
// too.
TEST(OriginPolicy, ALocalPageIsJudgedByWhereItReallyIs) {
    // app/web holds the pages; outside/ is elsewhere; the program is also reached through
    // a link to app/ (as an installed program often is).
    char scratch[] = "/tmp/origin-policy-XXXXXX";
    // mkdtemp fills in the X's of scratch in place, so root names a fresh folder for this run.
    ASSERT_NE(mkdtemp(scratch), nullptr);
    const std::string root = scratch;
    for (const char* folder : {"/app/web/sub", "/outside"}) g_mkdir_with_parents((root + folder).c_str(), 0700);
    const struct {
        const char* link;
        const char* target;
    } links[] = {{"/app/web/out", "/outside"}, {"/app/web/in", "/app/web/sub"}, {"/program", "/app"}};
    // symlink takes the target first and the new link second; each link here points at a folder
    // that now exists.
    for (const auto& l : links) ASSERT_EQ(symlink((root + l.target).c_str(), (root + l.link).c_str()), 0);
    const OriginPolicy policy({OriginPolicy::folderRule(root + "/program/web")});
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"/program/web/a.htm", true},       // need not exist
        {"/program/web/in/a.htm", true},    // a link that stays inside
        {"/program/web/out/a.htm", false},  // a link that leads out
        {"/app/web/a.htm", false},          // the folder under another name
    };
    for (const auto& c : cases) {
        gchar* url = g_filename_to_uri((root + c.path).c_str(), nullptr, nullptr);
        EXPECT_EQ(policy.allows(url), c.allowed) << c.path;
        g_free(url);
    }
    // Cleanup removes the links first, then the folders deepest first, and the empty suffix last
    // so root itself goes once it is empty. A failed ASSERT above returns early and skips this.
    for (const auto& l : links) unlink((root + l.link).c_str());
    for (const char* folder : {"/app/web/sub", "/app/web", "/app", "/outside", ""}) rmdir((root + folder).c_str());
}

TEST(OriginPolicy, RulesSurviveTheTripToAnotherProcess) {
    const OriginPolicy first({"file:///opt/a%20b/web/", "http://h:81"});
    const OriginPolicy second(first.rules());
    EXPECT_TRUE(second.allows("file:///opt/a%20b/web/x.htm"));
    EXPECT_TRUE(second.allows("http://h:81/y"));
    EXPECT_FALSE(second.allows("http://h/y"));
}

TEST(OriginPolicy, OriginOfAUrl) {
    const struct {
        const char* url;
        const char* origin;
    } cases[] = {
        {"http://Office:8080/a/b.htm?x#y", "http://office:8080"},
        {"http://office/a", "http://office:80"},
        {"https://office/a", "https://office:443"},
        {"file:///opt/app/web/a.htm", "file://"},
        {"file:///tmp/other.htm", "file://"},
        {"file://otherhost/a.htm", ""},
        {"about:blank", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(OriginPolicy::originOf(c.url), c.origin) << c.url;
}

// #, ?, % and space are percent-encoded, and a trailing slash marks the folder. So /opt/a#b stays
// one folder name and does not turn into /opt/a with a fragment, which the last two checks
// confirm.
TEST(OriginPolicy, FolderRuleEncodesTheFolderName) {
    EXPECT_EQ(OriginPolicy::folderRule("/opt/a#b?c%d e"), "file:///opt/a%23b%3Fc%25d%20e/");
    const OriginPolicy policy({OriginPolicy::folderRule("/opt/a#b")});
    EXPECT_TRUE(policy.allows("file:///opt/a%23b/web/x.htm"));
    EXPECT_FALSE(policy.allows("file:///opt/a"));
    EXPECT_FALSE(policy.allows("file:///opt/x.htm"));
}

// A default-constructed policy has no rules and refuses every URL. ruleFor gives an empty rule for
// text that is not a URL.
TEST(OriginPolicy, EmptyPolicyAllowsNothing) {
    const OriginPolicy none;
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(none.allows("file:///index.htm"));
    EXPECT_TRUE(OriginPolicy::ruleFor("garbage").empty());
}

}  // namespace
}  // namespace platform::browser
