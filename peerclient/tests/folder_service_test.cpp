// The folder service between two clients with real threads over loopback: login, chunked
// listings, folder requests, remote put and get, and paths that try to leave the folder.
#include "peerclient/tests/service_fixture.h"

namespace tarnlink::test {
namespace {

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
    };
    for (const auto& c : cases) {
        const auto [status, text] = ask(c.type, c.event, c.path);
        EXPECT_EQ(status, c.status) << c.event << " " << c.path;
        EXPECT_EQ(text, c.text) << c.event << " " << c.path;
    }
    EXPECT_FALSE(stdfs::exists(root / "sub"));
    EXPECT_FALSE(stdfs::exists(root / "ten.bin"));
    EXPECT_FALSE(stdfs::exists(dir / "escape"));
    EXPECT_TRUE(stdfs::exists(root)) << "the published folder itself stays";
}

TEST_F(FolderService, LongListingComesInChunksEndingAfterAnEntry) {
    for (int k = 0; k < 80; ++k) std::ofstream(root / ("file-with-a-long-name-" + std::to_string(1000 + k) + ".txt")) << k;
    const auto [status, first] = ask(wire::kFtpListDirMsg, "ftpListDir", "");
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(client->events.waitFor("ftpListDir", 3, 5s));
    const auto chunks = client->events.events("ftpListDir");
    ASSERT_EQ(chunks.size(), 3u);
    std::string whole;
    for (const auto& c : chunks) {
        EXPECT_EQ(c.values[1], 0);
        EXPECT_LE(c.text.size(), 1006u);
        EXPECT_EQ(c.text.back(), '|');
        whole += c.text;
    }
    EXPECT_EQ(whole.size(), 80u * 31u);
    EXPECT_EQ(whole.substr(0, 31), "file-with-a-long-name-1000.txt|");
}

TEST_F(FolderService, RemotePutAndGet) {
    const std::string content(3000, 'p');
    std::ofstream(dir / "local.bin") << content;
    ASSERT_TRUE(client->connections->ftpPutFile(ic, (dir / "local.bin").c_str(), "in\\up.bin"));
    ASSERT_TRUE(client->events.waitFor("ftpPutFile", 1, 5s));
    EXPECT_EQ(client->events.events("ftpPutFile")[0].values[1], 0);
    ASSERT_TRUE(client->events.waitFor("udpReady", 2, 5s));
    EXPECT_EQ(readAll(root / "in" / "up.bin"), content);

    ASSERT_TRUE(client->connections->ftpGetFile(ic, "in\\up.bin", (dir / "got" / "down.bin").c_str()));
    ASSERT_TRUE(client->events.waitFor("ftpGetFile", 1, 5s));
    EXPECT_EQ(client->events.events("ftpGetFile")[0].values[1], 0);
    EXPECT_EQ(readAll(dir / "got" / "down.bin"), content);
    ASSERT_TRUE(client->events.waitFor("udpReady", 3, 5s));

    std::ofstream(root / "empty.bin").flush();
    ASSERT_TRUE(client->connections->ftpGetFile(ic, "empty.bin", (dir / "e.bin").c_str()));
    ASSERT_TRUE(client->events.waitFor("ftpGetFile", 2, 5s));
    EXPECT_EQ(client->events.events("ftpGetFile")[1].values[1], -2) << "an empty file is refused";
    ASSERT_TRUE(client->events.waitFor("udpReady", 4, 5s));
    ASSERT_TRUE(client->connections->ftpPutFile(ic, (dir / "local.bin").c_str(), "..\\..\\outside.bin"));
    ASSERT_TRUE(client->events.waitFor("ftpPutFile", 2, 5s));
    EXPECT_EQ(client->events.events("ftpPutFile")[1].values[1], -2);
    EXPECT_FALSE(stdfs::exists(dir.parent_path() / "outside.bin"));
    EXPECT_FALSE(client->connections->ftpPutFile(ic, (dir / "got").c_str(), "x")) << "a folder is no file";
}

}  // namespace
}  // namespace tarnlink::test
