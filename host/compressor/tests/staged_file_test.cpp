// The staged replace on real folders: the new file keeps what the user set on the old
// one (permissions, owner, links), a file the user may not write is refused, and names
// as long as the file system allows are written.
#include "host/compressor/staged_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "host/config/tests/run_unprivileged.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using testing::kNobody;
using testing::RunUnprivileged;

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

void replace(const fs::path& target, std::string_view bytes) {
    StagedFile file(target);
    file.write(bytes);
    file.commit();
}

class StagedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("staged-file-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        oldMask_ = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask_);
        fs::remove_all(dir_);
    }
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
    mode_t oldMask_ = 0;
};

TEST_F(StagedFileTest, TheNewFileKeepsTheOldPermissionsAndOwner) {
    const bool root = ::geteuid() == 0;
    for (mode_t mode : {0600, 0640, 0604, 0666, 0700, 0660}) {
        SCOPED_TRACE(mode);
        const fs::path target = dir_ / "f";
        write(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        if (root) {
            ASSERT_EQ(::chown(target.c_str(), kNobody, kNobody), 0);
        }
        struct stat before {};
        ::stat(target.c_str(), &before);
        replace(target, "new");
        struct stat after {};
        ASSERT_EQ(::stat(target.c_str(), &after), 0);
        EXPECT_EQ(read(target), "new");
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        fs::remove(target);
    }
    // A new file is made as any other: the user's mask decides.
    replace(dir_ / "new", "x");
    EXPECT_EQ(fs::status(dir_ / "new").permissions(), fs::perms(0644));
}

// A POSIX access or default ACL in the kernel's extended-attribute form.
struct AclEntry {
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};
constexpr uint32_t kAnyId = 0xffffffff;

bool setAcl(const fs::path& path, const char* name, std::initializer_list<AclEntry> entries) {
    std::string bytes(4, '\0');
    bytes[0] = 2;  // the format's version, little-endian
    for (const AclEntry& e : entries) bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    return ::setxattr(path.c_str(), name, bytes.data(), bytes.size(), 0) == 0;
}

std::string aclOf(const fs::path& path) {
    char bytes[256];
    const ssize_t n = ::getxattr(path.c_str(), "system.posix_acl_access", bytes, sizeof bytes);
    return n < 0 ? "<none>" : std::string(bytes, static_cast<size_t>(n));
}

TEST_F(StagedFileTest, TheNewFileHasTheOldAccessListAndNoOther) {
    // User 1000 may read and write; the owning group, whose bits show the mask, none.
    const auto shared = {AclEntry{1, 6, kAnyId}, AclEntry{2, 6, 1000}, AclEntry{4, 0, kAnyId},
                         AclEntry{0x10, 6, kAnyId}, AclEntry{0x20, 0, kAnyId}};
    const fs::path target = dir_ / "shared.doc";
    write(target, "old");
    ::chmod(target.c_str(), 0600);
    if (!setAcl(target, "system.posix_acl_access", shared)) GTEST_SKIP() << "no access lists on this file system";
    const std::string acl = aclOf(target);
    replace(target, "new");
    EXPECT_EQ(read(target), "new");
    EXPECT_EQ(aclOf(target), acl);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0660));

    // A file without a list stays so, even where the folder hands one to new files.
    ASSERT_TRUE(setAcl(dir_, "system.posix_acl_default", shared));
    const fs::path plain = dir_ / "plain.doc";
    write(plain, "old");
    ASSERT_EQ(::removexattr(plain.c_str(), "system.posix_acl_access"), 0);
    ::chmod(plain.c_str(), 0640);
    replace(plain, "new");
    EXPECT_EQ(aclOf(plain), "<none>");
    EXPECT_EQ(fs::status(plain).permissions(), fs::perms(0640));
}

TEST_F(StagedFileTest, ALinkIsWrittenThroughToTheFileItNames) {
    fs::create_directories(dir_ / "real");
    struct Case {
        const char* name;
        fs::path link;
        fs::path linkTo;  // as stored in the link
        fs::path named;   // the file that must get the content
    };
    const Case cases[] = {
        {"absolute", dir_ / "abs", dir_ / "real" / "a", dir_ / "real" / "a"},
        {"relative", dir_ / "rel", "real/b", dir_ / "real" / "b"},
        {"into the link's own folder", dir_ / "real" / "rel2", "c", dir_ / "real" / "c"},
        {"dangling", dir_ / "dangling", "real/d", dir_ / "real" / "d"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name) != "dangling") write(c.named, "old");
        fs::create_symlink(c.linkTo, c.link);
        replace(c.link, "new");
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link), c.linkTo);
        EXPECT_EQ(read(c.named), "new");
    }
    // A chain of links ends at one file.
    write(dir_ / "real" / "e", "old");
    fs::create_symlink("real/e", dir_ / "first");
    fs::create_symlink(dir_ / "first", dir_ / "second");
    replace(dir_ / "second", "chained");
    EXPECT_TRUE(fs::is_symlink(dir_ / "first"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "second"));
    EXPECT_EQ(read(dir_ / "real" / "e"), "chained");
    // Nothing staged is left in either folder.
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"abs", "dangling", "first", "real", "rel", "second"}));
    EXPECT_EQ(entries(dir_ / "real"), (std::vector<std::string>{"a", "b", "c", "d", "e", "rel2"}));
}

TEST_F(StagedFileTest, AFileTheUserMayNotWriteIsRefusedAndKept) {
    // The folder is open to the user, so only the file's own rights can stop the write.
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const fs::path target = dir_ / "readonly.doc";
    write(target, "theirs");
    ASSERT_EQ(::chmod(target.c_str(), ::geteuid() == 0 ? 0644 : 0444), 0);
    const int answer = RunUnprivileged([&] {
        try {
            replace(target, "mine");
            return 1;
        } catch (const std::system_error&) {
            return 0;
        }
    });
    ASSERT_NE(answer, -1) << "could not give up root's rights";
    EXPECT_EQ(answer, 0) << "the file was replaced";
    EXPECT_EQ(read(target), "theirs");
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"readonly.doc"}));
}

TEST_F(StagedFileTest, AGroupThatCannotBeKeptGetsNoneOfTheOldGroupsRights) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file a group its owner is not in";
    ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    const fs::path target = dir_ / "payroll.xls";
    write(target, "theirs");
    const gid_t payroll = 4242;  // not nobody's group
    ASSERT_EQ(::chown(target.c_str(), kNobody, payroll), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0660), 0);
    ASSERT_EQ(RunUnprivileged([&] {
                  replace(target, "mine");
                  return 0;
              }),
              0);
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(read(target), "mine");
    EXPECT_TRUE(st.st_gid == payroll || (st.st_mode & 070) == 0) << "group " << st.st_gid << " got the old group's rights";
}

TEST_F(StagedFileTest, ANameAsLongAsTheFileSystemAllowsIsWritten) {
    std::string name;
    for (int i = 0; i < 80; ++i) name += "报";
    name += ".doc";  // 244 bytes: the staging name must not grow from it
    write(dir_ / name, "old");
    replace(dir_ / name, "new");
    EXPECT_EQ(read(dir_ / name), "new");
    replace(dir_ / (name + "x"), "fresh");
    EXPECT_EQ(read(dir_ / (name + "x")), "fresh");
}

}  // namespace
}  // namespace halvane
