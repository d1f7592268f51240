// The folder service between two clients with real threads over loopback: login, chunked
// listings, folder requests, remote put and get, and paths that try to leave the folder.
#include "peerclient/tests/service_fixture.h"

namespace tarnlink::test {
namespace {

// The cases run in order against one remote current folder: sub is made before it is entered, and
// the change to "missing" fails while the session is back at the top, so the later paths are read
// from the published folder.
TEST_F(FolderService, FolderRequestsAndTheirAnswers) {
    std::ofstream(root / "ten.bin") << "0123456789";
    stdfs::create_directories(root / "docs");
    const struct {
        uint8_t type;
        const char* event;
        const char* path;
        int64_t status;
        std::string text;
    } cases[] = {
        {wire::kFtpListDirMsg, "ftpListDir", "docs", 0, ""},
        {wire::kFtpMakeDirMsg, "ftpMakeDir", "sub", 0, "sub\\"},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "sub", 0, "sub\\"},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "..\\docs", 0, "docs\\"},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "..\\", 0, ""},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "..\\", 0, ""},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "missing", -2, ""},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "ten.bin", 10, "ten.bin"},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "docs", 0, "docs"},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "nothing", -2, "nothing"},
        {wire::kFtpRemoveDirMsg, "ftpRemoveDir", "nothing", 0, "nothing\\"},
        {wire::kFtpRemoveDirMsg, "ftpRemoveDir", "sub", 0, "sub\\"},
        {wire::kFtpDeleteFileMsg, "ftpDeleteFile", "ten.bin", 0, "ten.bin"},
        {wire::kFtpDeleteFileMsg, "ftpDeleteFile", "docs", -3, "docs"},
        // Leaving the published folder is refused, whatever the spelling.
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "docs\\..\\..\\", -2, ""},
        {wire::kFtpMakeDirMsg, "ftpMakeDir", "..\\escape", -2, "..\\escape\\"},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "C:\\etc\\passwd", -2, "C:\\etc\\passwd"},
        {wire::kFtpRemoveDirMsg, "ftpRemoveDir", "", -2, ""},
        // The empty path names the published folder: a folder, never removed or deleted.
        {wire::kFtpMakeDirMsg, "ftpMakeDir", "", 0, ""},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "", 0, ""},
        {wire::kFtpDeleteFileMsg, "ftpDeleteFile", "", -3, ""},
    };
    for (const auto& c : cases) {
        const auto [status, text] = ask(c.type, c.event, c.path);
        EXPECT_EQ(status, c.status) << c.event << " " << c.path;
        EXPECT_EQ(text, c.text) << c.event << " " << c.path;
    }
    // The disk is checked as well as the answers: what was removed is gone, the escape attempt
    // made nothing, and the top folder survives.
    EXPECT_FALSE(stdfs::exists(root / "sub"));
    EXPECT_FALSE(stdfs::exists(root / "ten.bin"));
    EXPECT_FALSE(stdfs::exists(dir / "escape"));
    EXPECT_TRUE(stdfs::exists(root)) << "the published folder itself stays";
}

TEST_F(FolderService, LongListingComesInChunksEndingAfterAnEntry) {
    // Each name is 30 characters, so each listed entry takes 31 bytes with its "|". A chunk of at
    // most 1006 bytes holds 32 entries (992 bytes), which splits 80 entries into 32, 32 and 16.
    for (int k = 0; k < 80; ++k) std::ofstream(root / ("file-with-a-long-name-" + std::to_string(1000 + k) + ".txt")) << k;
    const auto [status, first] = ask(wire::kFtpListDirMsg, "ftpListDir", "");
    EXPECT_EQ(status, 0);
    // The chunk that ask returned is the first of the three events, so the code waits for all
    // three and joins them.
    ASSERT_TRUE(client->events.waitFor("ftpListDir", 3, 5s));
    const auto chunks = client->events.events("ftpListDir");
    ASSERT_EQ(chunks.size(), 3u);
    std::string whole;
    for (const auto& c : chunks) {
        EXPECT_EQ(c.values[1], 0);
        EXPECT_LE(c.text.size(), 1006u);
        // Every chunk ends right after an entry's "|", so no name is split between chunks.
        EXPECT_EQ(c.text.back(), '|');
        whole += c.text;
    }
    EXPECT_EQ(whole.size(), 80u * 31u);
    EXPECT_EQ(whole.substr(0, 31), "file-with-a-long-name-1000.txt|");
}

TEST_F(FolderService, RemotePutAndGet) {
    const std::string content(3000, 'p');
    std::ofstream(dir / "local.bin") << content;
    // ftpPutFile returns true once the request is sent, and the outcome arrives as the second
    // value of the ftpPutFile event; the "in" folder did not exist and is made on the remote side.
    ASSERT_TRUE(client->connections->ftpPutFile(ic, (dir / "local.bin").c_str(), "in\\up.bin"));
    ASSERT_TRUE(client->events.waitFor("ftpPutFile", 1, 5s));
    EXPECT_EQ(client->events.events("ftpPutFile")[0].values[1], 0);
    // The udpReady count rises by one after each transfer, so each following transfer first waits
    // for the next count.
    ASSERT_TRUE(client->events.waitFor("udpReady", 2, 5s));
    EXPECT_EQ(readAll(root / "in" / "up.bin"), content);

    // The local target folder "got" does not exist yet and must be made for the download.
    ASSERT_TRUE(client->connections->ftpGetFile(ic, "in\\up.bin", (dir / "got" / "down.bin").c_str()));
    ASSERT_TRUE(client->events.waitFor("ftpGetFile", 1, 5s));
    EXPECT_EQ(client->events.events("ftpGetFile")[0].values[1], 0);
    EXPECT_EQ(readAll(dir / "got" / "down.bin"), content);
    ASSERT_TRUE(client->events.waitFor("udpReady", 3, 5s));

    std::ofstream(root / "empty.bin").flush();
    ASSERT_TRUE(client->connections->ftpGetFile(ic, "empty.bin", (dir / "e.bin").c_str()));
    ASSERT_TRUE(client->events.waitFor("ftpGetFile", 2, 5s));
    // A zero-length remote file is refused with -2, and the connection still becomes ready again
    // afterwards.
    EXPECT_EQ(client->events.events("ftpGetFile")[1].values[1], -2) << "an empty file is refused";
    ASSERT_TRUE(client->events.waitFor("udpReady", 4, 5s));
    ASSERT_TRUE(client->connections->ftpPutFile(ic, (dir / "local.bin").c_str(), "..\\..\\outside.bin"));
    ASSERT_TRUE(client->events.waitFor("ftpPutFile", 2, 5s));
    EXPECT_EQ(client->events.events("ftpPutFile")[1].values[1], -2);
    EXPECT_FALSE(stdfs::exists(dir.parent_path() / "outside.bin"));
    // A local folder as the source is refused at once with false, and no event is raised.
    EXPECT_FALSE(client->connections->ftpPutFile(ic, (dir / "got").c_str(), "x")) << "a folder is no file";
}

// Links to a folder and to a file outside, a link in the middle of a path and a link inside
// pointing inside: no service operation follows any of them.
TEST_F(FolderService, SymbolicLinksAreNeverFollowed) {
    const stdfs::path outside = dir / "outside";
    stdfs::create_directories(outside / "sub");
    std::ofstream(outside / "secret.txt") << "secret";
    std::ofstream(outside / "victim.txt") << "victim";
    stdfs::create_directories(root / "mid");
    stdfs::create_directories(root / "docs");
    // out and mid\deep lead to the same outside folder, inner leads to docs inside the top, and
    // secret.txt links to a file outside.
    stdfs::create_directory_symlink(outside, root / "out");
    stdfs::create_directory_symlink(outside, root / "mid" / "deep");
    stdfs::create_directory_symlink(root / "docs", root / "inner");
    stdfs::create_symlink(outside / "secret.txt", root / "secret.txt");
    std::ofstream(root / "plain.txt") << "plain";

    const auto [listed, listing] = ask(wire::kFtpListDirMsg, "ftpListDir", "");
    EXPECT_EQ(listed, 0);
    // Folder entries end in a backslash and an asterisk, file entries in "|"; the three links are
    // not listed.
    EXPECT_EQ(listing, "docs\\*mid\\*plain.txt|") << "links are no entries";
    const struct {
        uint8_t type;
        const char* event;
        const char* path;
    } refused[] = {
        {wire::kFtpListDirMsg, "ftpListDir", "out"},
        {wire::kFtpListDirMsg, "ftpListDir", "mid\\deep"},
        {wire::kFtpListDirMsg, "ftpListDir", "inner"},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "out"},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "mid\\deep"},
        {wire::kFtpChangeDirMsg, "ftpChangeDir", "inner"},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "secret.txt"},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "out\\secret.txt"},
        {wire::kFtpFileSizeMsg, "ftpFileSize", "mid\\deep\\secret.txt"},
        {wire::kFtpMakeDirMsg, "ftpMakeDir", "out\\new"},
        {wire::kFtpMakeDirMsg, "ftpMakeDir", "mid\\deep\\new"},
        {wire::kFtpMakeDirMsg, "ftpMakeDir", "out"},
        {wire::kFtpRemoveDirMsg, "ftpRemoveDir", "out\\sub"},
        {wire::kFtpRemoveDirMsg, "ftpRemoveDir", "mid\\deep\\sub"},
        {wire::kFtpRemoveDirMsg, "ftpRemoveDir", "out"},
        {wire::kFtpDeleteFileMsg, "ftpDeleteFile", "out\\victim.txt"},
        {wire::kFtpDeleteFileMsg, "ftpDeleteFile", "mid\\deep\\victim.txt"},
        {wire::kFtpDeleteFileMsg, "ftpDeleteFile", "secret.txt"},
    };
    for (const auto& c : refused) EXPECT_EQ(ask(c.type, c.event, c.path).first, -2) << c.event << " " << c.path;

    std::ofstream(dir / "local.bin") << "payload";
    // readies starts from the current udpReady count, because the folder requests above may
    // already have raised some.
    int puts = 0, gets = 0, readies = client->events.count("udpReady");
    for (const char* target : {"out\\new.bin", "mid\\deep\\new.bin", "secret.txt", "out\\victim.txt"}) {
        ASSERT_TRUE(client->connections->ftpPutFile(ic, (dir / "local.bin").c_str(), target));
        ASSERT_TRUE(client->events.waitFor("ftpPutFile", ++puts, 5s));
        EXPECT_EQ(client->events.events("ftpPutFile").back().values[1], -2) << target;
        ASSERT_TRUE(client->events.waitFor("udpReady", ++readies, 5s));
    }
    for (const char* source : {"secret.txt", "out\\secret.txt", "mid\\deep\\secret.txt"}) {
        ASSERT_TRUE(client->connections->ftpGetFile(ic, source, (dir / "got.bin").c_str()));
        ASSERT_TRUE(client->events.waitFor("ftpGetFile", ++gets, 5s));
        EXPECT_EQ(client->events.events("ftpGetFile").back().values[1], -2) << source;
        ASSERT_TRUE(client->events.waitFor("udpReady", ++readies, 5s));
    }
    EXPECT_FALSE(stdfs::exists(dir / "got.bin"));
    EXPECT_EQ(readAll(outside / "victim.txt"), "victim");
    EXPECT_EQ(readAll(outside / "secret.txt"), "secret");
    EXPECT_TRUE(stdfs::is_directory(outside / "sub"));
    EXPECT_FALSE(stdfs::exists(outside / "new"));
    EXPECT_FALSE(stdfs::exists(outside / "new.bin"));
    EXPECT_TRUE(stdfs::is_symlink(root / "secret.txt")) << "the link itself stays too";
    // outside still holds exactly sub, secret.txt and victim.txt.
    EXPECT_EQ(std::distance(stdfs::directory_iterator(outside), {}), 3);
}

// Names whose trail byte is "|" (東, 96 7C) or "\" (淺, 9C 5C) are whole characters.
TEST_F(FolderService, Cp936NamesWithSeparatorTrailBytes) {
    // These are the CP936 bytes of the two characters as the wire carries them; the second has a
    // backslash as its trail byte.
    const std::string east = "\x96\x7C.txt", shallow = "\x9C\x5C";
    // The same names as the UTF-8 bytes stored on disk.
    const stdfs::path eastNative = root / "\xE6\x9D\xB1.txt", shallowNative = root / "\xE6\xB7\xBA";
    std::ofstream(eastNative) << "east";
    // The listing converts the name to CP936 and keeps the 7C trail byte inside it, so the only
    // entry end is the final "|".
    EXPECT_EQ(ask(wire::kFtpListDirMsg, "ftpListDir", "").second, east + "|");
    EXPECT_EQ(ask(wire::kFtpFileSizeMsg, "ftpFileSize", east.c_str()).first, 4);
    // The 5C trail byte is not taken as a path separator: the folder made is the whole character,
    // and the answer is its name plus a backslash.
    EXPECT_EQ(ask(wire::kFtpMakeDirMsg, "ftpMakeDir", shallow.c_str()), std::make_pair(int64_t{0}, shallow + "\\"));
    EXPECT_EQ(ask(wire::kFtpChangeDirMsg, "ftpChangeDir", shallow.c_str()), std::make_pair(int64_t{0}, shallow + "\\"));
    EXPECT_EQ(ask(wire::kFtpMakeDirMsg, "ftpMakeDir", "sub").first, 0);
    // The new folder sits inside the CP936-named folder because the change above made it the
    // current remote folder.
    EXPECT_TRUE(stdfs::is_directory(shallowNative / "sub")) << "inside the folder, not beside it";
    EXPECT_EQ(ask(wire::kFtpChangeDirMsg, "ftpChangeDir", "sub").second, shallow + "\\sub\\");
    EXPECT_EQ(ask(wire::kFtpChangeDirMsg, "ftpChangeDir", "..\\").second, shallow + "\\");
    // Two steps up return from sub to the top, so the trail byte did not count as an extra level.
    EXPECT_EQ(ask(wire::kFtpChangeDirMsg, "ftpChangeDir", "..\\").second, "");

    ASSERT_TRUE(client->connections->ftpGetFile(ic, east.c_str(), (dir / "east.bin").c_str()));
    ASSERT_TRUE(client->events.waitFor("ftpGetFile", 1, 5s));
    EXPECT_EQ(client->events.events("ftpGetFile")[0].values[1], 0);
    EXPECT_EQ(readAll(dir / "east.bin"), "east");
    ASSERT_TRUE(client->events.waitFor("udpReady", 2, 5s));
    // The put path combines both characters, so the conversion has to keep the separator trail
    // byte and the "|" trail byte intact in one path.
    ASSERT_TRUE(client->connections->ftpPutFile(ic, (dir / "east.bin").c_str(), (shallow + "\\" + east).c_str()));
    ASSERT_TRUE(client->events.waitFor("ftpPutFile", 1, 5s));
    EXPECT_EQ(client->events.events("ftpPutFile")[0].values[1], 0);
    EXPECT_EQ(readAll(shallowNative / "\xE6\x9D\xB1.txt"), "east");
    ASSERT_TRUE(client->events.waitFor("udpReady", 3, 5s));
    EXPECT_EQ(ask(wire::kFtpDeleteFileMsg, "ftpDeleteFile", (shallow + "\\" + east).c_str()).first, 0);
    // The file is deleted first so that the folder is empty when it is removed.
    EXPECT_EQ(ask(wire::kFtpRemoveDirMsg, "ftpRemoveDir", shallow.c_str()).first, 0);
    EXPECT_FALSE(stdfs::exists(shallowNative));
}

}  // namespace
}  // namespace tarnlink::test
