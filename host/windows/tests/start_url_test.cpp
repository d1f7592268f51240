/*
 * StartUrl joins a start path and a page into the first address: a "." path or one starting with
 * ".\" becomes a file URL under the app folder, with backslashes turned to slashes and spaces and
 * non-ASCII letters percent-encoded, while other paths are joined unchanged. IsIgnoredUrl matches
 * an exact list of addresses.
 */
#include "host/windows/start_url.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(StartUrl, PathAndPageGiveTheStartPage) {
    struct Case {
        const char* path;
        const char* page;
        const char* appFolder;
        const char* url;
    };
    // The query and fragment keep their characters, backslash included, and an app folder without
    // a trailing slash gives the same URL.
    const Case cases[] = {
        {"", "a.htm", "/opt/h/", "a.htm"},
        {".", "a.htm", "/opt/h/", "file:///opt/h/a.htm"},
        {".\\web\\", "index.htm", "/opt/h/", "file:///opt/h/web/index.htm"},
        {"web/", "a.htm", "/opt/h/", "web/a.htm"},
        {"http://h/app/", "a.htm", "/opt/h/", "http://h/app/a.htm"},
        {".\\web\\", "首页.htm", "/opt/my app/", "file:///opt/my%20app/web/%E9%A6%96%E9%A1%B5.htm"},
        {".\\", "a.htm", "/opt/h", "file:///opt/h/a.htm"},
        {".\\web\\", "a.htm?id=5&n=\\x", "/opt/h/", "file:///opt/h/web/a.htm?id=5&n=\\x"},
        {".\\", "a.htm#top", "/opt/h/", "file:///opt/h/a.htm#top"},
        {"web/", "a.htm?id=5", "/opt/h/", "web/a.htm?id=5"},
    };
    for (const Case& c : cases) EXPECT_EQ(StartUrl(c.path, c.page, c.appFolder), c.url) << c.path << c.page;
}

TEST(StartUrl, OnlyTheSixExactUrlsAreIgnored) {
    for (const char* url : {"", "about:blank", "javascript:false", "javascript:false;", "javascript:void(0)",
                            "javascript:void(0);"})
        EXPECT_TRUE(IsIgnoredUrl(url)) << url;
    // Matching is exact: a changed letter case or a trailing space is not ignored.
    for (const char* url : {"About:blank", "javascript:void(0); ", "http://x/", "javascript:alert(1)"})
        EXPECT_FALSE(IsIgnoredUrl(url)) << url;
}

}  // namespace
}  // namespace halvane
