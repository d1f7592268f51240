/*
 * Table-driven tests of page-to-native mapping, native-to-page mapping and drive-table checks,
 * plus a temporary-directory fixture for the case-insensitive lookup of existing paths. Each case
 * list pairs an input with its expected result or error kind.
 */
#include "platform/paths/page_path_mapper.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <unistd.h>

namespace platform::paths {
namespace {

namespace fs = std::filesystem;
using Kind = PagePathErrorKind;

// C is "/home/u", Z is "/" and D is "/mnt/data" once normalised. The app folder "/opt/app" lies
// only under Z, so AppPath is "Z:\opt\app\".
DriveTable testDrives() {
    DriveTable drives = DriveTable::withDefaults("/home/u");
    drives.set("d", "/mnt/data/");
    return drives;
}

TEST(PagePathMapper, PagePathsMapToNativePaths) {
    struct Case {
        std::string page;
        std::string native;         // expected when no error
        std::optional<Kind> error;  // expected error
    };
    // "..\lib" climbs from /opt/app to /opt, and "\tmp\x" stays on AppPath's drive Z. "*.*" passes
    // through untouched. "1:\x" is InvalidCharacter rather than UnmappedDrive because '1' is not a
    // letter. The NUL case is built with an explicit length so the string keeps the NUL.
    const std::vector<Case> cases = {
        {"C:\\a\\b.doc", "/home/u/a/b.doc", {}},
        {"c:/a//b\\\\c", "/home/u/a/b/c", {}},
        {"C:\\", "/home/u", {}},
        {"c:", "/home/u", {}},
        {"C:a", "/home/u/a", {}},
        {"Z:\\etc\\hosts", "/etc/hosts", {}},
        {"d:\\x\\", "/mnt/data/x", {}},
        {"web\\index.htm", "/opt/app/web/index.htm", {}},
        {".\\web\\.\\a.htm", "/opt/app/web/a.htm", {}},
        {"..\\lib", "/opt/lib", {}},
        {"\\tmp\\x", "/tmp/x", {}},
        {"C:\\a\\..\\b", "/home/u/b", {}},
        {"C:\\Rec\\\\06E_1.MP3", "/home/u/Rec/06E_1.MP3", {}},
        {"C:\\\xE4\xB8\xAD\xE6\x96\x87\\x.txt", "/home/u/\xE4\xB8\xAD\xE6\x96\x87/x.txt", {}},
        {"C:\\Dir\\*.*", "/home/u/Dir/*.*", {}},
        {"C:\\a\\..\\..", "", Kind::AboveDriveRoot},
        {"..\\..\\..\\x", "", Kind::AboveDriveRoot},
        {"", "", Kind::Empty},
        {"\\\\server\\share\\x", "", Kind::UncPath},
        {"//server/share", "", Kind::UncPath},
        {"\\\\?\\C:\\x", "", Kind::UncPath},
        {"Q:\\x", "", Kind::UnmappedDrive},
        {"C:\\a:b", "", Kind::InvalidCharacter},
        {"1:\\x", "", Kind::InvalidCharacter},
        {std::string("C:\\a\0b", 6), "", Kind::InvalidCharacter},
    };
    PagePathMapper mapper(testDrives(), "/opt/app");
    for (const Case& c : cases) {
        // A case passes either by mapping with no error expected, or by throwing exactly the
        // expected kind.
        try {
            fs::path native = mapper.nativePath(c.page);
            EXPECT_FALSE(c.error) << c.page << " gave " << native;
            EXPECT_EQ(native, fs::path(c.native)) << c.page;
        } catch (const PagePathError& error) {
            ASSERT_TRUE(c.error) << c.page << ": " << error.what();
            EXPECT_EQ(error.kind(), *c.error) << c.page << ": " << error.what();
        }
    }
}

TEST(PagePathMapper, NativePathsMapToPageForm) {
    struct Case {
        std::string native;
        std::string page;  // empty: NotRepresentable
        std::string folder;
    };
    // "/home/user2/x" falls to Z, because C's root must be followed by '/'. "/" and drive roots
    // map to "X:\", and their folder form does not gain a second backslash.
    const std::vector<Case> cases = {
        {"/home/u/a/b.doc", "C:\\a\\b.doc", "C:\\a\\b.doc\\"},
        {"/home/u", "C:\\", "C:\\"},
        {"/home/u/", "C:\\", "C:\\"},
        {"/home/user2/x", "Z:\\home\\user2\\x", "Z:\\home\\user2\\x\\"},
        {"/mnt/data/x/", "D:\\x", "D:\\x\\"},
        {"/", "Z:\\", "Z:\\"},
        {"/home/u/../u/./a", "C:\\a", "C:\\a\\"},
        {"/opt/app", "Z:\\opt\\app", "Z:\\opt\\app\\"},
        {"relative/a", "", ""},
        {"/home/u/we\\ird", "", ""},
    };
    PagePathMapper mapper(testDrives(), "/opt/app");
    for (const Case& c : cases) {
        if (c.page.empty()) {
            EXPECT_THROW(mapper.pagePath(c.native), PagePathError) << c.native;
            continue;
        }
        EXPECT_EQ(mapper.pagePath(c.native), c.page) << c.native;
        EXPECT_EQ(mapper.pageFolderPath(c.native), c.folder) << c.native;
        // and back again to the same place
        std::string normal = fs::path(c.native).lexically_normal().string();
        if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
        EXPECT_EQ(mapper.nativePath(c.page), fs::path(normal)) << c.native;
    }
    EXPECT_EQ(mapper.appPath(), "Z:\\opt\\app\\");

    // Without Z, AppPath moves to C, a leading '\' resolves on C, and "/etc" has no page form. An
    // app folder outside every drive makes the constructor throw.
    DriveTable withoutZ = testDrives();
    withoutZ.set("Z:", "");
    PagePathMapper narrow(withoutZ, "/home/u/app");
    EXPECT_EQ(narrow.appPath(), "C:\\app\\");
    EXPECT_EQ(narrow.nativePath("x.htm"), fs::path("/home/u/app/x.htm"));
    EXPECT_EQ(narrow.nativePath("\\x.htm"), fs::path("/home/u/x.htm"));
    EXPECT_THROW(narrow.pagePath("/etc"), PagePathError);
    EXPECT_THROW(PagePathMapper(withoutZ, "/opt/app"), PagePathError);
}

TEST(DriveTable, SettingsAreCheckedAndNormalised) {
    DriveTable drives = DriveTable::withDefaults("/home/u");
    drives.set("e", "/media/e/./");
    EXPECT_EQ(drives.root('E'), fs::path("/media/e"));
    EXPECT_EQ(drives.root('e'), fs::path("/media/e"));
    drives.set("C:", "");
    EXPECT_EQ(drives.root('C'), std::nullopt);
    // "" and "CD" are not one character, and "1" is not a letter. ":" is empty once its ':' is
    // stripped, and "C:\" does not end in ':'.
    for (const char* bad : {"", "CD", "1", ":", "C:\\"}) EXPECT_THROW(drives.set(bad, "/x"), DriveTableError) << bad;
    EXPECT_THROW(drives.set("F", "relative"), DriveTableError);

    // The lower-case 'd' is stored as 'D', and "/srv/data/" loses its trailing slash.
    DriveTable fromSettings({{'d', "/srv/data/"}, {'Z', "/"}});
    EXPECT_EQ(fromSettings.drives(), (std::map<char, fs::path>{{'D', "/srv/data"}, {'Z', "/"}}));
    EXPECT_THROW(DriveTable({{'1', "/x"}}), DriveTableError);
    EXPECT_THROW(DriveTable({{'D', ""}}), DriveTableError);
}

class ExistingPathLookup : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place. The files include both a "Zeta" and a "zeta"
        // folder, which need a case-sensitive file system to coexist.
        char pattern[] = "/tmp/page_paths.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* file : {"Docs/Report.XLS", "Zeta/a.txt", "zeta/A.txt", "\xC3\xA4rger.txt"}) {
            fs::create_directories((root_ / file).parent_path());
            std::ofstream(root_ / file) << "x";
        }
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(ExistingPathLookup, ComponentsMatchWithoutRegardToCase) {
    DriveTable drives;
    drives.set("C", root_);
    drives.set("Z", "/");
    // With C mapped to the temporary root and Z to "/", the Docs folder falls under C as the
    // longer root, so "report.XLS" resolves inside Docs.
    PagePathMapper mapper(drives, root_ / "Docs");
    // "C:\zeta\A.txt" exists as written, so no search happens. For "C:\ZETA\A.TXT" the folder
    // search picks "Zeta" by byte order, and then "a.txt" inside it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\docs\\report.xls", "Docs/Report.XLS"},
        {"report.XLS", "Docs/Report.XLS"},                   // relative to AppPath
        {"C:\\DOCS\\new.txt", "Docs/new.txt"},               // existing folder, new file
        {"C:\\none\\Report.XLS", "none/Report.XLS"},         // rest stays as written
        {"C:\\zeta\\A.txt", "zeta/A.txt"},                   // exact spelling wins
        {"C:\\ZETA\\A.TXT", "Zeta/a.txt"},                   // several matches: first in byte order
        {"C:\\\xC3\x84RGER.TXT", "\xC3\xA4rger.txt"},        // Unicode letters fold too
        {"C:\\Docs\\*.xls", "Docs/*.xls"},
    };
    for (const auto& [page, relative] : cases)
        EXPECT_EQ(mapper.existingNativePath(page), root_ / relative) << page;
    EXPECT_THROW(mapper.existingNativePath("Q:\\x"), PagePathError);
}

}  // namespace
}  // namespace platform::paths
