/*
 * Tests replaceFileAtomically and readWholeFile on real files in a TempFolder. A replace must keep
 * an existing file's mode, give a new file 0644, write through a symlink to its target, and on
 * failure leave the old bytes and no temporary entry. Cases about permissions, which root
 * bypasses, are either skipped under root or run through RunUnprivileged.
 */
#include "host/config/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/config/profile_error.h"
#include "host/config/tests/run_unprivileged.h"
#include "host/config/tests/temp_folder.h"

namespace halvane {
namespace {

using testing::RunUnprivileged;
using testing::TempFolder;

// Masks with 07777, so only the permission, set-id and sticky bits are compared and the file-type
// bits are not.
mode_t modeOf(const std::filesystem::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// Counts every entry, so a temporary file left beside the target shows up as one entry too many.
size_t entriesIn(const std::filesystem::path& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(AtomicFile, ReplaceKeepsTheModeAndCreatesNewFiles0644) {
    TempFolder dir;
    dir.write("a.ini", "old");
    chmod(dir.file("a.ini").c_str(), 0600);
    replaceFileAtomically(dir.file("a.ini"), "new");
    EXPECT_EQ(dir.read("a.ini"), "new");
    EXPECT_EQ(modeOf(dir.file("a.ini")), 0600u);

    replaceFileAtomically(dir.file("b.ini"), "fresh");
    EXPECT_EQ(dir.read("b.ini"), "fresh");
    EXPECT_EQ(modeOf(dir.file("b.ini")), 0644u);
    EXPECT_EQ(entriesIn(dir.path()), 2u);  // no temporary file left behind
}

TEST(AtomicFile, ReplaceWritesThroughASymlink) {
    TempFolder dir;
    dir.write("real.ini", "old");
    std::filesystem::create_symlink(dir.file("real.ini"), dir.file("config.ini"));
    replaceFileAtomically(dir.file("config.ini"), "new");
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("config.ini")));
    EXPECT_EQ(dir.read("real.ini"), "new");
}

TEST(AtomicFile, FailureLeavesTheOldFileAndNoTemporary) {
    if (geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
    TempFolder dir;
    dir.write("a.ini", "old");
    chmod(dir.file("a.ini").c_str(), 0400);
    // With the folder at 0500 nothing can be created or renamed in it. The folder is opened again
    // before the checks so the file can be read and removed.
    chmod(dir.path().c_str(), 0500);
    EXPECT_THROW(replaceFileAtomically(dir.file("a.ini"), "new"), ProfileError);
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(dir.read("a.ini"), "old");
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

// A file the user made read-only stays as it is, even in a folder open to everyone.
TEST(AtomicFile, AFileTheUserMayNotWriteIsLeftAsItIs) {
    TempFolder dir;
    dir.write("a.ini", "old");
    chmod(dir.file("a.ini").c_str(), 0444);
    // A folder open to everyone would let a rename succeed, so only the file's own 0444 mode can
    // stop the replace. The lambda answers 1 when the replace went through and 0 when it was
    // refused.
    chmod(dir.path().c_str(), 0777);
    const int answer = RunUnprivileged([&] {
        try {
            replaceFileAtomically(dir.file("a.ini"), "new");
            return 1;
        } catch (const ProfileError&) {
            return 0;
        }
    });
    chmod(dir.path().c_str(), 0700);
    ASSERT_NE(answer, -1) << "could not give up root's rights";
    EXPECT_EQ(answer, 0) << "a read-only file was replaced";
    EXPECT_EQ(dir.read("a.ini"), "old");
    EXPECT_EQ(modeOf(dir.file("a.ini")), 0444u);
    EXPECT_EQ(entriesIn(dir.path()), 1u);
}

TEST(AtomicFile, ReadTellsMissingFromUnreadable) {
    TempFolder dir;
    EXPECT_EQ(readWholeFile(dir.file("none.ini")), std::nullopt);
    dir.write("a.ini", std::string("a\0b", 3));
    EXPECT_EQ(readWholeFile(dir.file("a.ini")), std::string("a\0b", 3));
    // Root can read a mode-0 file, so the unreadable case is checked only for other users.
    if (geteuid() == 0) return;
    chmod(dir.file("a.ini").c_str(), 0);
    EXPECT_THROW(readWholeFile(dir.file("a.ini")), ProfileError);
}

}  // namespace
}  // namespace halvane
