// Windows-style paths on the local file system: mapping, confinement, listings, tree
// deletion that never follows links, sizes and CP936 names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "peerclient/fs/cp936_path.h"
#include "peerclient/fs/local_files.h"
#include "peerclient/fs/unique_fd.h"

namespace tarnlink::fs {
namespace {

namespace stdfs = std::filesystem;

// Gives each test its own scratch folder; TearDown removes the whole tree, including links and the
// fifo that tests leave in it.
class LocalFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the current test name keep concurrent runs and separate tests from
        // seeing each other's files.
        dir = stdfs::temp_directory_path() /
              ("tarnlink-fs-" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::create_directories(dir);
    }
    void TearDown() override { stdfs::remove_all(dir); }
    stdfs::path dir;
};

// Escapes keep these names as raw CP936 bytes whatever the encoding of this source file.
const std::string kReport = "\xB1\xA8\xB8\xE6.txt";  // 报告.txt in CP936
const std::string kEast = "\x96\x7C.txt";          // 東.txt: its trail byte is "|"
const std::string kShallow = "\x9C\x5C";           // 淺: its trail byte is "\"

TEST_F(LocalFiles, PathMapping) {
    PathMapper mapper;
    // Only drive d is mapped; the cases show C mapping to the root, relative paths joined to the
    // base, doubled and mixed separators collapsed, and an unmapped drive or empty path giving
    // nothing.
    mapper.mapDrive('d', "/data");
    const struct {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"C:\\Users\\a.txt", "/Users/a.txt"},
        {"d:/x\\\\y", "/data/x/y"},
        {"sub\\file.bin", "/base/sub/file.bin"},
        {"/abs/path", "/abs/path"},
        {"Q:\\x", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(mapper.toNative(c.in, "/base/"), c.out) << c.in;
    // A CP936 name is converted to UTF-8 on its way to a native path; the expected bytes are that
    // UTF-8 form.
    EXPECT_EQ(mapper.toNative(kReport, "/b/"), "/b/\xE6\x8A\xA5\xE5\x91\x8A.txt");
    // The conversion must round-trip, so a name sent back to a peer equals the one it sent.
    EXPECT_EQ(utf8ToCp936(*cp936ToUtf8(kReport)), kReport);
}

TEST_F(LocalFiles, LeafNames) {
    const struct {
        std::string name;
        std::optional<std::string> leaf;
    } leaves[] = {
        {"..\\..\\x.bin", "x.bin"}, {"C:\\Windows\\a", "a"}, {"..", std::nullopt}, {"dir\\", std::nullopt},
        {"a|b", std::nullopt},      {"ok.txt", "ok.txt"},
        // Trail bytes equal to "|" and "\" belong to their characters.
        {kEast, kEast}, {"sub\\" + kShallow, kShallow}, {kShallow + "\\x", "x"},
    };
    // leafName yields only a usable final name: parent references, a trailing separator and a "|"
    // give nothing, while a separator byte that is the trail of a double-byte character does not
    // split the name.
    for (const auto& c : leaves) EXPECT_EQ(leafName(c.name), c.leaf) << c.name;
}

TEST_F(LocalFiles, Cp936PathTexts) {
    // Both separators split, the empty part between a backslash and a slash is dropped, and
    // kShallow stays whole although its trail byte is a backslash.
    EXPECT_EQ(splitCp936Path("a\\" + kShallow + "\\/b/" + kEast), (std::vector<std::string>{"a", kShallow, "b", kEast}));
    EXPECT_FALSE(endsWithCp936Separator(kShallow));
    EXPECT_TRUE(endsWithCp936Separator(kShallow + "\\"));
    // The parent keeps its trailing separator; a single folder has an empty parent.
    EXPECT_EQ(parentCp936Folder("a\\" + kShallow + "\\"), "a\\");
    EXPECT_EQ(parentCp936Folder(kShallow + "\\"), "");
    const std::string listing = kEast + "|b|";
    // In [0, 2) the only "|" is kEast's trail byte, so no mark is found and 0 comes back; over the
    // whole text the final "|" is last, giving the size.
    EXPECT_EQ(endAfterLastCp936Mark(listing, 0, 2, "|*"), 0u) << "the trail byte ends no entry";
    EXPECT_EQ(endAfterLastCp936Mark(listing, 0, listing.size(), "|*"), listing.size());
}

TEST_F(LocalFiles, MakeDirPathCreatesOnlyPrefixesEndingAtASeparator) {
    // Without a trailing separator the last part counts as a file name, so only a and a/b are
    // made.
    ASSERT_TRUE(makeDirPath((dir / "a/b/c").string()));
    EXPECT_TRUE(isDirectory((dir / "a/b").string()));
    EXPECT_FALSE(stdfs::exists(dir / "a/b/c"));
    ASSERT_TRUE(makeDirPath((dir / "a/b/c/").string()));
    EXPECT_TRUE(isDirectory((dir / "a/b/c").string()));
}

TEST_F(LocalFiles, ListingSkipsWhatCannotTravel) {
    std::ofstream(dir / "x.txt") << "1";
    std::ofstream(dir / "B.txt") << "1";
    std::ofstream(dir / ".hidden") << "1";
    std::ofstream(dir / "a|b") << "1";
    std::ofstream(dir / "\xE6\x8A\xA5\xE5\x91\x8A.txt") << "1";
    stdfs::create_directories(dir / "sub");
    stdfs::create_directories(dir / ".cache");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    // Entries come in byte order of the native names; files end in "|", folders in "\\*", and the
    // UTF-8 name comes back as CP936. The name with "|", the fifo and the .cache folder are left
    // out, the .hidden file is not.
    EXPECT_EQ(listDirText(folder.get()), ".hidden|B.txt|sub\\*x.txt|" + kReport + "|");
    // A bad descriptor gives no listing rather than an empty one.
    EXPECT_FALSE(listDirText(-1));
}

TEST_F(LocalFiles, TreeDeletionLeavesLinkedFoldersAlone) {
    stdfs::create_directories(dir / "outside");
    std::ofstream(dir / "outside" / "keep.txt") << "keep";
    stdfs::create_directories(dir / "tree" / "deep");
    std::ofstream(dir / "tree" / "deep" / "f") << "x";
    // The link sits inside the tree being deleted and points outside it; the delete must remove
    // the link itself without entering it.
    stdfs::create_directory_symlink(dir / "outside", dir / "tree" / "link");
    const UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY));
    EXPECT_TRUE(deleteDirTree(folder.get(), "tree"));
    EXPECT_FALSE(stdfs::exists(dir / "tree"));
    EXPECT_TRUE(stdfs::exists(dir / "outside" / "keep.txt"));
}

TEST_F(LocalFiles, FileSizes) {
    // Flushing the unnamed stream creates the file with no content, so its size is 0.
    std::ofstream(dir / "empty").flush();
    std::ofstream(dir / "ten") << "0123456789";
    const int fd = ::open((dir / "big").c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate makes a sparse file of 1 << 31 = 2147483648 bytes, one past the largest signed
    // 32-bit size, without writing data.
    ASSERT_EQ(::ftruncate(fd, int64_t{1} << 31), 0);
    ::close(fd);
    EXPECT_EQ(statFileSize((dir / "missing").string()), -1);
    EXPECT_EQ(statFileSize((dir / "empty").string()), 0);
    EXPECT_EQ(statFileSize((dir / "ten").string()), 10);
    EXPECT_EQ(statFileSize((dir / "big").string()), -1) << "2 GiB and more are refused";
    // A folder has no file size, so it gets the same -1 as a missing path.
    EXPECT_EQ(statFileSize(dir.string()), -1);
}

}  // namespace
}  // namespace tarnlink::fs
