// The published folder on the real file system: a folder swapped for a link after a path
// was resolved changes nothing, because the operation runs on what the walk opened.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "peerclient/conn/transfer_files.h"
#include "peerclient/fs/published_folder.h"

namespace tarnlink::fs {
namespace {

namespace stdfs = std::filesystem;

// Sets up shared/sub/file.txt holding "inside" and outside/file.txt holding "outside", and
// publishes shared only.
class Published : public ::testing::Test {
protected:
    void SetUp() override {
        dir = stdfs::temp_directory_path() /
              ("tarnlink-pub-" + std::to_string(::getpid()) + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        stdfs::create_directories(dir / "shared" / "sub");
        stdfs::create_directories(dir / "outside");
        std::ofstream(dir / "shared" / "sub" / "file.txt") << "inside";
        std::ofstream(dir / "outside" / "file.txt") << "outside";
        // open gives an empty optional when the folder cannot be opened, and the ASSERT then stops
        // the test.
        folder = PublishedFolder::open((dir / "shared").string());
        ASSERT_TRUE(folder);
    }
    void TearDown() override { stdfs::remove_all(dir); }
    // Moves shared/sub away and puts a link to the outside folder in its place.
    void swapInLink() {
        stdfs::rename(dir / "shared" / "sub", dir / "shared" / "moved");
        stdfs::create_directory_symlink(dir / "outside", dir / "shared" / "sub");
    }
    static std::string readAll(const stdfs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    stdfs::path dir;
    std::optional<PublishedFolder> folder;
};

TEST_F(Published, AReadOpenedBeforeTheSwapReadsTheFileInside) {
    SourceFile source;
    // "SUB" finds sub, so names resolve regardless of case; the opened file is held before the
    // swap.
    ASSERT_TRUE(source.adopt(folder->openFile("SUB\\file.txt")));
    swapInLink();
    uint8_t bytes[6] = {};
    // The read goes through the descriptor opened before the swap, so it still sees the inside
    // file.
    ASSERT_TRUE(source.read(0, bytes, sizeof bytes, nullptr));
    EXPECT_EQ(std::string(bytes, bytes + 6), "inside");
    // After the swap sub is a link, and resolving through it is refused.
    EXPECT_FALSE(folder->openFile("sub\\file.txt")) << "after the swap the path is refused";
    EXPECT_EQ(folder->examine("sub\\file.txt").kind, PublishedFolder::Kind::kRefused);
}

TEST_F(Published, AWriteStartedBeforeTheSwapLandsInside) {
    // The destination resolves and opens the folder before the swap; TargetFile keeps that folder.
    auto destination = folder->destination("sub\\new.txt");
    ASSERT_TRUE(destination);
    TargetFile target;
    ASSERT_TRUE(target.open(std::move(destination->folder), destination->name));
    swapInLink();
    const std::string text = "written";
    ASSERT_TRUE(target.write(0, reinterpret_cast<const uint8_t*>(text.data()), text.size(), nullptr));
    // The commit lands the file in the folder opened earlier, now named moved, and nothing appears
    // outside.
    ASSERT_TRUE(target.commit(static_cast<int64_t>(text.size())));
    EXPECT_EQ(readAll(dir / "shared" / "moved" / "new.txt"), "written");
    EXPECT_FALSE(stdfs::exists(dir / "outside" / "new.txt"));
    // Each later operation through the link refuses or reports missing, and the outside file keeps
    // its content.
    EXPECT_FALSE(folder->destination("sub\\other.txt"));
    EXPECT_FALSE(folder->makeFolder("sub\\made"));
    EXPECT_FALSE(folder->removeFolder("sub"));
    EXPECT_EQ(folder->deleteFile("sub\\file.txt"), PublishedFolder::Deleted::kMissing);
    EXPECT_FALSE(folder->listing("sub"));
    EXPECT_EQ(readAll(dir / "outside" / "file.txt"), "outside");
}

TEST_F(Published, PathsThatLeaveOrNameNothing) {
    using Kind = PublishedFolder::Kind;
    const struct {
        const char* path;
        Kind kind;
    } cases[] = {
        {"", Kind::kFolder},          {"sub\\", Kind::kFolder},        {".\\sub\\.\\file.txt", Kind::kFile},
        {"\\sub", Kind::kFolder},     {"sub\\..\\sub", Kind::kRefused}, {"..", Kind::kRefused},
        {"C:\\etc", Kind::kRefused},  {"su*", Kind::kRefused},          {"missing\\x", Kind::kMissing},
        {"sub\\file.txt\\x", Kind::kMissing},
    };
    for (const auto& c : cases) EXPECT_EQ(folder->examine(c.path).kind, c.kind) << c.path;
    EXPECT_FALSE(folder->removeFolder("")) << "the published folder itself stays";
    EXPECT_FALSE(folder->destination("sub")) << "a folder is no file";
}

}  // namespace
}  // namespace tarnlink::fs
