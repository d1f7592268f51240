// The local operations on real folders: no-replace copies and moves, guarded deletes
// that never follow links, and FIFOs that never block.
#include "host/files/local_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "host/files/tests/file_bytes.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

using testing::read;
using testing::write;

// Each test gets its own empty folder, named from the process id and test name and removed before
// and after.
class LocalFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("local-files-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(LocalFilesTest, CopiesAndMovesNeverReplaceATarget) {
    using Op = bool (*)(const fs::path&, const fs::path&);
    // Copy and move see the same setup in turn. The source is rewritten at the top of each pass
    // because the move consumed it.
    for (Op op : {Op(CopyFileNoReplace), Op(MoveFileNoReplace)}) {
        write(dir_ / "source", "new");
        write(dir_ / "target", "old");
        // An existing target makes the call fail, and both files keep their bytes.
        EXPECT_FALSE(op(dir_ / "source", dir_ / "target"));
        EXPECT_EQ(read(dir_ / "source"), "new");
        EXPECT_EQ(read(dir_ / "target"), "old");
        fs::remove(dir_ / "target");
        EXPECT_TRUE(op(dir_ / "source", dir_ / "target"));
        EXPECT_EQ(read(dir_ / "target"), "new");
        fs::remove(dir_ / "target");
    }
    // A missing source fails and leaves no target behind.
    EXPECT_FALSE(CopyFileNoReplace(dir_ / "missing", dir_ / "t2"));
    EXPECT_FALSE(fs::exists(dir_ / "t2"));
}

// The source's last-write time and permission bits, which a copy must keep.
struct Kept {
    // Masked to 07777, so the file-type bits stay out of the comparison.
    mode_t mode;
    // The last modification time, to the nanosecond.
    timespec written;
};

// A failed stat is ignored, and the zeroed struct then gives a zero mode and time.
Kept keptOf(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {static_cast<mode_t>(st.st_mode & 07777), st.st_mtim};
}

// A source whose bits and time differ from what a new file gets (umask 022, now).
void makeOldAndShared(const fs::path& path) {
    ::chmod(path.c_str(), 0666);
    // The access time has zero nanoseconds and the modification time does not, so a copy that
    // swapped the two would fail the check.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 123456789}};  // September 2001
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Only the modification time is compared, not the access time.
void expectKept(const fs::path& copy, const Kept& source) {
    const Kept got = keptOf(copy);
    EXPECT_EQ(got.mode, source.mode);
    EXPECT_EQ(got.written.tv_sec, source.written.tv_sec);
    EXPECT_EQ(got.written.tv_nsec, source.written.tv_nsec);
}

TEST_F(LocalFilesTest, ACopyKeepsTheLastWriteTimeAndPermissions) {
    // Under umask 022 a new file cannot end up 0666 on its own. A 0666 copy shows the source's
    // bits were applied.
    const mode_t mask = ::umask(022);
    write(dir_ / "source", "dated");
    makeOldAndShared(dir_ / "source");
    const Kept source = keptOf(dir_ / "source");
    EXPECT_TRUE(CopyFileNoReplace(dir_ / "source", dir_ / "copy"));
    EXPECT_EQ(read(dir_ / "copy"), "dated");
    expectKept(dir_ / "copy", source);
    ::umask(mask);
}

TEST_F(LocalFilesTest, AMoveAcrossFileSystemsCopiesThenRemoves) {
    // Skipped when the folder cannot be made or sits on the same device as the test folder. A
    // rename there would not fail with EXDEV, so the copy-then-remove branch would not run.
    const fs::path shm = fs::path("/dev/shm") / ("local-files-" + std::to_string(::getpid()));
    struct stat a {}, b {};
    if (::mkdir(shm.c_str(), 0700) != 0 || ::stat(shm.c_str(), &a) != 0 || ::stat(dir_.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        fs::remove_all(shm);
        GTEST_SKIP() << "no second file system to move across";
    }
    const mode_t mask = ::umask(022);
    write(shm / "file", "travels");
    makeOldAndShared(shm / "file");
    const Kept source = keptOf(shm / "file");
    write(dir_ / "taken", "stays");
    // The cross-device branch still refuses an existing target and leaves it as it was.
    EXPECT_FALSE(MoveFileNoReplace(shm / "file", dir_ / "taken"));
    EXPECT_EQ(read(dir_ / "taken"), "stays");
    EXPECT_TRUE(MoveFileNoReplace(shm / "file", dir_ / "moved"));
    EXPECT_EQ(read(dir_ / "moved"), "travels");
    EXPECT_FALSE(fs::exists(shm / "file"));
    // After the copy and the removal of the source, the moved file still has the source's bits and
    // time.
    expectKept(dir_ / "moved", source);
    ::umask(mask);
    fs::remove_all(shm);
}

TEST_F(LocalFilesTest, DeleteTreeRemovesLinksAsLinksAndRefusesProtectedFolders) {
    fs::create_directories(dir_ / "outside" / "keep");
    write(dir_ / "outside" / "keep" / "f", "precious");
    fs::create_directories(dir_ / "tree" / "a" / "b");
    write(dir_ / "tree" / "a" / "b" / "f", "x");
    fs::create_directory_symlink(dir_ / "outside", dir_ / "tree" / "a" / "link");
    // The link inside the tree is removed as a link, so the file behind it survives.
    EXPECT_EQ(DeleteTree(dir_ / "tree", {}), 0);
    EXPECT_FALSE(fs::exists(dir_ / "tree"));
    EXPECT_EQ(read(dir_ / "outside" / "keep" / "f"), "precious");

    // 2 for a path that does not exist.
    EXPECT_EQ(DeleteTree(dir_ / "missing", {}), 2);

    // A link named as the target goes, never what it points to.
    fs::create_directory_symlink(dir_ / "outside", dir_ / "alias");
    EXPECT_EQ(DeleteTree(dir_ / "alias", {}), 0);
    EXPECT_TRUE(fs::exists(dir_ / "outside" / "keep" / "f"));

    fs::create_directories(dir_ / "home" / "user");
    fs::create_directory_symlink(dir_ / "home", dir_ / "via");
    const std::vector<fs::path> guarded{dir_ / "home" / "user"};
    // Refused, in order: the root, the guarded folder, the folder holding it, the guarded folder
    // through the via link, a dotted form that resolves back to it, and the test folder. For
    // dir_/home/user/../user, the folder part resolves to home and the last name stays user.
    for (const fs::path& p : {fs::path("/"), dir_ / "home" / "user", dir_ / "home", dir_ / "via" / "user",
                              dir_ / "home" / "user" / ".." / "user", dir_}) {
        SCOPED_TRACE(p);
        EXPECT_EQ(DeleteTree(p, guarded), 5);
        EXPECT_TRUE(fs::exists(dir_ / "home" / "user"));
    }
}

TEST_F(LocalFilesTest, DeleteTreeTakesWildcardsInTheLastName) {
    fs::create_directories(dir_ / "d" / "sub");
    write(dir_ / "d" / "a.TXT", "");
    write(dir_ / "d" / "b.txt", "");
    write(dir_ / "d" / "c.doc", "");
    // Case is folded, so "*.txt" also takes a.TXT.
    EXPECT_EQ(DeleteTree(dir_ / "d" / "*.txt", {}), 0);
    EXPECT_FALSE(fs::exists(dir_ / "d" / "a.TXT"));
    EXPECT_TRUE(fs::exists(dir_ / "d" / "c.doc"));
    // No match gives 2 and removes nothing.
    EXPECT_EQ(DeleteTree(dir_ / "d" / "*.none", {}), 2);
    // "*.*" matches every name, dotted or not, so the sub folder goes too.
    EXPECT_EQ(DeleteTree(dir_ / "d" / "*.*", {}), 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "d"));

    // Only "*" and "?" are wildcards: brackets name themselves.
    struct Case {
        const char* pattern;
        std::vector<std::string> gone;
    };
    // Brackets are escaped, so "a[1]*" takes a[1].txt but not a1.txt. "*[!1]*" needs a literal
    // "[!1]" in a name; none has one, so the result is 2.
    const Case cases[] = {{"a[1]*", {"a[1].txt"}}, {"?[x]", {"b[x]"}}, {"*[!1]*", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        const std::vector<std::string> names{"a[1].txt", "a1.txt", "b[x]", "bx", "a2.txt"};
        for (const std::string& name : names) write(dir_ / "d" / name, "");
        EXPECT_EQ(DeleteTree(dir_ / "d" / c.pattern, {}), c.gone.empty() ? 2 : 0);
        for (const std::string& name : names)
            EXPECT_EQ(fs::exists(dir_ / "d" / name), std::find(c.gone.begin(), c.gone.end(), name) == c.gone.end())
                << name;
    }
}

TEST_F(LocalFilesTest, FifosAndFoldersAreRefusedWithoutBlocking) {
    ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // All calls on the FIFO are timed together; any blocking open would push them past a second.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(ReadWholeFile(dir_ / "fifo"), std::system_error);
    EXPECT_THROW(RegularFileSize(dir_ / "fifo"), std::system_error);
    EXPECT_THROW(WriteWholeFile(dir_ / "fifo", "x"), std::system_error);
    EXPECT_FALSE(CopyFileNoReplace(dir_ / "fifo", dir_ / "copy"));
    EXPECT_FALSE(IsRegularFile(dir_ / "fifo"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Asking for a folder's size throws, and so does reading a missing file.
    EXPECT_THROW(RegularFileSize(dir_), std::system_error);
    EXPECT_THROW(ReadWholeFile(dir_ / "missing"), std::system_error);
    EXPECT_FALSE(DeleteOneFile(dir_));  // a folder is no file
    EXPECT_TRUE(fs::exists(dir_));
}

TEST_F(LocalFilesTest, SizesAreSixtyFourBit) {
    {
        std::ofstream(dir_ / "sparse");
    }
    // 5 << 30 is 5368709120, beyond the 32-bit range. resize_file extends the file without writing
    // data.
    fs::resize_file(dir_ / "sparse", int64_t{5} << 30);
    EXPECT_EQ(RegularFileSize(dir_ / "sparse"), int64_t{5368709120});
}

TEST_F(LocalFilesTest, FoldersAreMadeOneLevelAtATime) {
    // Each call makes one folder level. An existing folder or a missing parent gives false.
    EXPECT_TRUE(CreateOneFolder(dir_ / "new"));
    EXPECT_FALSE(CreateOneFolder(dir_ / "new"));
    EXPECT_FALSE(CreateOneFolder(dir_ / "no" / "parent"));
}

}  // namespace
}  // namespace halvane
