// The page-facing file members on real folders, with recording dialogs and shell, the
// scripted FTP server for exact commands, and pyftpdlib for one real round trip.
#include "host/files/file_methods.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "host/files/tests/file_bytes.h"
#include "host/ftp/doubles/recording_progress_panel.h"
#include "host/ftp/tests/pyftpd_server.h"
#include "host/ftp/tests/scripted_ftp_server.h"
#include "platform/eventloop/fake_event_loop.h"
#include "platform/ui/doubles/recording_file_dialogs.h"
#include "platform/ui/doubles/recording_shell_open.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
using Kind = platform::ui::RecordingFileDialogService::Kind;

using testing::read;
using testing::write;

// AppPath is <tmp>/app, C: is <tmp>/home, D: is <tmp>/d, Z: is /.
class FileMethodsTest : public ::testing::Test {
protected:
    // Each run starts from an empty folder, so files left by an earlier run with the same process
    // id and test name cannot change a result. files_ was built with the address inside paths_, so
    // the mapper emplaced here is the one its members use.
    void SetUp() override {
        fs::remove_all(dir_);
        for (const char* d : {"app", "home", "d"}) fs::create_directories(dir_ / d);
        // Mapping Z: to the file-system root lets tests name the root, and any folder outside the
        // test area, in page form.
        paths_.emplace(platform::paths::DriveTable({{'C', dir_ / "home"}, {'D', dir_ / "d"}, {'Z', "/"}}),
                       dir_ / "app");
        // Tests that need pyftpdlib or an unreachable port call useServer again. FileMethods reads
        // the [Ftp] settings on each call, so the change applies to the next server member.
        useServer(server_.port());
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Overwrites config.ini with CRLF line ends and a two-second reply timeout. Only the port
    // differs between calls.
    void useServer(uint16_t port) {
        std::ofstream(dir_ / "app" / "config.ini")
            << "[Ftp]\r\nHostID=127.0.0.1\r\nPort=" << port << "\r\nReplyTimeout=2\r\n";
    }
    // Used to build the page form of the test folder itself, the folder that holds home, app and
    // d.
    std::string page(const fs::path& native) const { return paths_->pagePath(native); }
    // Each PORT argument is cut to the verb, because the address and port it carries differ from
    // run to run.
    std::vector<std::string> commands() const {
        std::vector<std::string> lines = server_.commands();
        for (std::string& line : lines)
            if (line.rfind("PORT ", 0) == 0) line = "PORT";
        return lines;
    }
    // A prefix match on the server's full log, with arguments kept. The log grows across calls in
    // one test, so callers read back() for the latest.
    std::vector<std::string> commandsLike(std::string_view verb) const {
        std::vector<std::string> found;
        for (const std::string& line : server_.commands())
            if (line.rfind(verb, 0) == 0) found.push_back(line);
        return found;
    }

    // Holds the process id and the test name, so parallel runs and separate tests never share
    // files. gtest builds a fresh fixture for each test, so current_test_info names the running
    // test here.
    const fs::path dir_ = fs::temp_directory_path() /
                          ("file-methods-" + std::to_string(::getpid()) + "-" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Optional, so it can be emplaced in SetUp after the folders it maps exist.
    std::optional<platform::paths::PagePathMapper> paths_;
    platform::ui::RecordingFileDialogService dialogs_;
    platform::ui::RecordingShellOpen shell_;
    testing::RecordingProgressPanels panels_;
    platform::FakeEventLoop loop_;
    testing::ScriptedFtpServer server_;
    // The owner handle is fixed at 7 and today at 20240105, so dialog owners and date folders can
    // be compared exactly.
    FileMethods files_{FileEnvironment{&*paths_, dialogs_, shell_, panels_, loop_, dir_ / "app",
                                       [] { return platform::ui::WindowHandle{7}; }, [] { return "20240105"; }}};
};

// Only the first star splits fileName. The part before it is the folder under kRoot and the rest
// is the stored name. With no star, today's date folder is used.
TEST_F(FileMethodsTest, UpFileSplitsFolderAndNameAtTheFirstStar) {
    write(dir_ / "home" / "a.doc", "x");
    struct Case {
        const char* fileName;
        const char* mkd;
        const char* stor;
        const char* result;
    };
    // For "x*y*z" the folder is x and the name is "y*z". "*a.doc" has an empty part before the
    // star, which leaves a doubled separator instead of falling back to the date. The returned
    // path drops the leading separator that MKD and STOR carry.
    for (const Case& c : {Case{"news*a.doc", "MKD \\Zelvo\\news\\", "STOR \\Zelvo\\news\\a.doc", "Zelvo\\news\\a.doc"},
                          Case{"a.doc", "MKD \\Zelvo\\20240105\\", "STOR \\Zelvo\\20240105\\a.doc",
                               "Zelvo\\20240105\\a.doc"},
                          Case{"*a.doc", "MKD \\Zelvo\\\\", "STOR \\Zelvo\\\\a.doc", "Zelvo\\\\a.doc"},
                          Case{"x*y*z", "MKD \\Zelvo\\x\\", "STOR \\Zelvo\\x\\y*z", "Zelvo\\x\\y*z"}}) {
        SCOPED_TRACE(c.fileName);
        EXPECT_EQ(files_.UpFile("C:\\A.DOC", c.fileName, false), c.result);  // found whatever its case
        // back() picks the command from this case, since the server keeps every earlier one.
        EXPECT_EQ(commandsLike("MKD").back(), c.mkd);
        EXPECT_EQ(commandsLike("STOR").back(), c.stor);
    }
    // A 553 reply to STOR makes UpFile return an empty string, not throw. An unmapped drive also
    // gives an empty string.
    server_.script("STOR", {testing::ScriptedFtpServer::Act::Reply, "553 no\r\n"});
    EXPECT_EQ(files_.UpFile("C:\\a.doc", "news*a.doc", false), "");
    EXPECT_EQ(files_.UpFile("Q:\\unmapped.doc", "news*a.doc", false), "");
}

// With no scripted answer the save dialog is cancelled. No connection is made, so the dialog comes
// before any server work.
TEST_F(FileMethodsTest, DownFileAsksWhereThenFetchesWithThePathNameAsSuffix) {
    EXPECT_EQ(files_.DownFile("p", "Zelvo\\news\\a.doc", "a.doc", false), "");  // cancelled
    EXPECT_EQ(server_.connections(), 0u);
    ASSERT_EQ(dialogs_.calls().size(), 1u);
    const auto& call = dialogs_.calls()[0];
    EXPECT_EQ(call.kind, Kind::Save);
    EXPECT_EQ(call.owner, platform::ui::WindowHandle{7});
    EXPECT_EQ(call.options.proposedName, "a.doc");
    ASSERT_EQ(call.options.filters.size(), 1u);
    // Exactly one filter, with a description and no patterns.
    EXPECT_EQ(call.options.filters[0].description, "所有文件(*.*)");
    EXPECT_TRUE(call.options.filters[0].patterns.empty());

    // UpFile stores the bytes first. putFile then copies them to the name DownFile will ask for:
    // fileName, a star, then pathName.
    write(dir_ / "home" / "a.doc", "stored");
    ASSERT_NE(files_.UpFile("C:\\a.doc", "news*a.doc", false), "");
    server_.putFile("Zelvo\\news\\a.doc*p", server_.file("\\Zelvo\\news\\a.doc"));
    dialogs_.scriptAnswer(dir_ / "d" / "chosen.doc");
    // The chosen native file comes back in page form, with D: standing for <tmp>/d.
    EXPECT_EQ(files_.DownFile("p", "Zelvo\\news\\a.doc", "a.doc", false), "D:\\chosen.doc");
    // SIZE and RETR both use the suffixed name without a leading separator, unlike UpFile's STOR.
    EXPECT_EQ(commandsLike("SIZE"), (std::vector<std::string>{"SIZE Zelvo\\news\\a.doc*p"}));
    EXPECT_EQ(commandsLike("RETR"), (std::vector<std::string>{"RETR Zelvo\\news\\a.doc*p"}));
    EXPECT_EQ(read(dir_ / "d" / "chosen.doc"), "stored");
}

// Each server failure gives false and leaves no local file behind.
TEST_F(FileMethodsTest, ServerFileFailuresAreFalse) {
    EXPECT_FALSE(files_.ExternalDownFileNotSelect("", "missing", "D:\\", "x.doc", false));
    EXPECT_FALSE(fs::exists(dir_ / "d" / "x.doc"));
    EXPECT_FALSE(files_.DeleteServerFile("", "missing"));
    // A name holding CR LF never reaches the server as a command. The only DELE logged is the one
    // for "missing".
    EXPECT_FALSE(files_.DeleteServerFile("", "bad\r\nDELE x"));
    EXPECT_EQ(commandsLike("DELE"), (std::vector<std::string>{"DELE missing"}));
    useServer(1);  // nothing listens there
    // A refused connection is also reported as false, not thrown.
    EXPECT_FALSE(files_.DeleteServerFile("", "f"));
}

// One real round trip with non-ASCII names and content, and with the progress panel requested.
TEST_F(FileMethodsTest, RoundTripThroughARealServer) {
    testing::PyFtpdServer server(dir_ / "server");
    useServer(server.port());
    write(dir_ / "home" / "报告.doc", "季度");
    const std::string stored = files_.UpFile("C:\\报告.doc", "news*报告.doc", true);
    ASSERT_EQ(stored, "Zelvo\\news\\报告.doc");
    // An empty server path plus the returned stored name fetches the upload. The save path and
    // save name are joined to form the local file.
    EXPECT_TRUE(files_.ExternalDownFileNotSelect("", stored, "D:\\", "back.doc", true));
    EXPECT_EQ(read(dir_ / "d" / "back.doc"), "季度");
    EXPECT_TRUE(files_.DeleteServerFile("", stored));
    // The file is already gone, so the server refuses the second delete and the member reports
    // false.
    EXPECT_FALSE(files_.DeleteServerFile("", stored));
}

TEST_F(FileMethodsTest, SpeechGoesUnderTheDayFolderAndComesBack) {
    fs::create_directories(dir_ / "app" / "Rec");
    write(dir_ / "app" / "Rec" / "06E_1.MP3", "mp3 bytes");
    fs::create_directories(dir_ / "d" / "play");
    EXPECT_EQ(files_.UpSpeech("06E_1.MP3", "Rec"), "Zelvo\\Speech\\20240105\\06E_1.MP3");
    EXPECT_EQ(commandsLike("STOR"), (std::vector<std::string>{"STOR \\Zelvo\\Speech\\20240105\\06E_1.MP3"}));
    // A recording that is not on disk gives an empty string.
    EXPECT_EQ(files_.UpSpeech("none.MP3", "Rec"), "");
    // The scripted server filed the upload under a leading separator. The copy makes it reachable
    // by the download's name, which has none.
    server_.putFile("Zelvo\\Speech\\20240105\\06E_1.MP3", server_.file("\\Zelvo\\Speech\\20240105\\06E_1.MP3"));
    EXPECT_TRUE(files_.ExternalDownFileNotSelect("", "Zelvo\\Speech\\20240105\\06E_1.MP3", "D:\\play\\", "a.mp3", false));
    EXPECT_EQ(read(dir_ / "d" / "play" / "a.mp3"), "mp3 bytes");
    // Recordings move without the panel.
    EXPECT_EQ(std::count(panels_.log->begin(), panels_.log->end(), "show"), 0);
}

// With fileName empty, the dialog proposes the last component of oldPath. A trailing separator
// proposes nothing. A given fileName is proposed as written.
TEST_F(FileMethodsTest, CopyAndMoveProposeTheLastNameAndNeverReplace) {
    struct Case {
        const char* oldPath;
        const char* fileName;
        const char* proposed;
    };
    for (const Case& c : {Case{"D:\\x\\report.xls", "", "report.xls"}, Case{"D:\\x\\", "", ""},
                          Case{"D:\\x\\report.xls", "given.xls", "given.xls"}}) {
        SCOPED_TRACE(c.oldPath);
        files_.FilesCopy(c.oldPath, c.fileName);
        files_.FilesMove(c.oldPath, c.fileName);
        // No answer is scripted, so both dialogs are cancelled. The copy's call is second from the
        // end and the move's call is last.
        ASSERT_GE(dialogs_.calls().size(), 2u);
        EXPECT_EQ(dialogs_.calls().end()[-2].options.proposedName, c.proposed);
        EXPECT_EQ(dialogs_.calls().end()[-1].options.proposedName, c.proposed);
    }
    fs::create_directories(dir_ / "d" / "x");
    write(dir_ / "d" / "x" / "report.xls", "new");
    write(dir_ / "d" / "taken.xls", "old");
    // An existing target chosen in a dialog is refused by copy and move, and so are the no-dialog
    // forms. Both files keep their bytes.
    dialogs_.scriptAnswer(dir_ / "d" / "taken.xls");
    files_.FilesCopy("D:\\x\\report.xls", "");
    dialogs_.scriptAnswer(dir_ / "d" / "taken.xls");
    files_.FilesMove("D:\\x\\report.xls", "");
    files_.FileCopyNoDialog("D:\\x\\report.xls", "D:\\taken.xls");
    files_.FileMoveNoDialog("D:\\x\\report.xls", "D:\\taken.xls");
    EXPECT_EQ(read(dir_ / "d" / "taken.xls"), "old");
    EXPECT_EQ(read(dir_ / "d" / "x" / "report.xls"), "new");

    dialogs_.scriptAnswer(dir_ / "d" / "copy.xls");
    // The source is named in other case and is still found as report.xls.
    files_.FilesCopy("D:\\X\\Report.xls", "");
    // A free target lets the move succeed and removes the source.
    files_.FileMoveNoDialog("D:\\x\\report.xls", "D:\\moved.xls");
    EXPECT_EQ(read(dir_ / "d" / "copy.xls"), "new");
    EXPECT_EQ(read(dir_ / "d" / "moved.xls"), "new");
    EXPECT_FALSE(fs::exists(dir_ / "d" / "x" / "report.xls"));
}

// CRLF and a bare LF both end a line, and the ends are dropped when lines are joined. A lone CR
// stays in the text. An empty file reads as empty.
TEST_F(FileMethodsTest, FilesReadEndsLinesAtCrLfOrLfOnly) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    for (const Case& c : {Case{"ab\r\ncd", "abcd"}, Case{"ab\ncd\n", "abcd"}, Case{"ab\rcd", "ab\rcd"},
                          Case{"\xC4\xE3\xBA\xC3\r\n\xCA\xC0\xBD\xE7", "你好世界"}, Case{"", ""}}) {
        SCOPED_TRACE(c.text);
        write(dir_ / "app" / "t.txt", c.bytes);
        // Path "." and the AppPath written out must name the same folder.
        EXPECT_EQ(files_.FilesRead(".", "t.txt"), c.text);
        EXPECT_EQ(files_.FilesRead(paths_->appPath(), "t.txt"), c.text);
    }
    EXPECT_THROW(files_.FilesRead(".", "missing.txt"), std::exception);
}

TEST_F(FileMethodsTest, FilesCreateWritesCp936BytesAsGiven) {
    files_.FilesCreate(".", "t.txt", "x");
    EXPECT_EQ(read(dir_ / "app" / "t.txt"), "x");
    // UTF-8 content is written as the CP936 bytes expected below. The CRLF is kept as given.
    files_.FilesCreate("C:\\", "t.txt", "你好\r\nab");
    EXPECT_EQ(read(dir_ / "home" / "t.txt"), "\xC4\xE3\xBA\xC3\r\nab");
    // A second create truncates the file; it does not append.
    files_.FilesCreate("C:\\", "t.txt", "y");
    EXPECT_EQ(read(dir_ / "home" / "t.txt"), "y");
    // A missing folder is not created; the call throws.
    EXPECT_THROW(files_.FilesCreate("C:\\missing\\", "t.txt", "y"), std::exception);
}

TEST_F(FileMethodsTest, ProbesAndSizes) {
    write(dir_ / "home" / "f.txt", "12345");
    fs::create_directories(dir_ / "home" / "Folder");
    // F.TXT finds f.txt. Asking for the size of a folder or a missing file throws.
    EXPECT_EQ(files_.FileSize("C:\\F.TXT"), "5");
    EXPECT_THROW(files_.FileSize("C:\\Folder"), std::exception);
    EXPECT_THROW(files_.FileSize("C:\\missing"), std::exception);
    EXPECT_TRUE(files_.FileIsExist("c:\\f.txt"));
    // A folder is not a file to FileIsExist. An unmapped drive gives false rather than throwing.
    EXPECT_FALSE(files_.FileIsExist("C:\\Folder"));
    EXPECT_FALSE(files_.FileIsExist("Q:\\f.txt"));
    // A trailing separator and other case still find the folder.
    EXPECT_TRUE(files_.DirectExist("C:\\folder\\"));
    EXPECT_FALSE(files_.DirectExist("C:\\f.txt"));
    EXPECT_TRUE(files_.DirectCreate("C:\\new"));
    // One level only: an existing folder, or one whose parent is missing, gives false.
    EXPECT_FALSE(files_.DirectCreate("C:\\new"));
    EXPECT_FALSE(files_.DirectCreate("C:\\no\\parent"));
    files_.FilesDelete("C:\\f.txt");
    EXPECT_FALSE(fs::exists(dir_ / "home" / "f.txt"));
}

TEST_F(FileMethodsTest, DirectDeleteRefusesRootsHomeAndTheProgramFolder) {
    fs::create_directories(dir_ / "home" / "tree" / "sub");
    write(dir_ / "home" / "tree" / "sub" / "f", "x");
    EXPECT_EQ(files_.DirectDelete("C:\\tree"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "home" / "tree"));
    // The tree is already gone, so the second delete reports a nonzero code.
    EXPECT_NE(files_.DirectDelete("C:\\tree"), 0);

    // Links into the guarded folders, so a wildcard can name them through another path.
    fs::create_directory_symlink(dir_ / "app", dir_ / "home" / "toapp");
    fs::create_directory_symlink(dir_ / "home", dir_ / "d" / "tohome");
    const std::vector<fs::path> kept{dir_ / "home" / "keep.txt", dir_ / "home" / "toapp", dir_ / "d" / "keep.txt",
                                     dir_ / "d" / "tohome", dir_ / "app" / "config.ini"};
    for (const fs::path& f : {kept[0], kept[2]}) write(f, "x");
    // Each guarded folder in its plain form and in the wildcard forms that name its
    // contents. The file-system root is only asked about as itself: a wildcard there
    // that slipped through would reach the whole machine.
    const std::string app = paths_->appPath();
    const std::string holder = page(dir_) + "\\";  // the folder holding home, app and d
    // The list covers the empty path, drive roots with and without a separator, "." as AppPath, a
    // dotted path that resolves to the root, and wildcards inside each guarded folder. It also
    // covers wildcards reached through the links into app and home.
    for (const std::string& path :
         {std::string(), std::string("C:\\"), std::string("c:"), std::string("D:\\"), std::string("Z:\\"),
          std::string("\\"), std::string("Z:\\tmp\\.."), std::string("."), app, holder,
          std::string("C:\\*"), std::string("C:\\*.*"), std::string("c:\\?*"), std::string("C:*"),
          std::string("D:\\*"), std::string("D:\\*.txt"), std::string("*"), std::string("*.*"),
          std::string(".\\*"), app + "*", app + "*.ini", holder + "*", holder + "*.*",
          std::string("C:\\tree\\..\\*"), std::string("C:\\toapp\\*"), std::string("D:\\tohome\\*.txt"),
          std::string("D:\\tohome\\toapp\\*")}) {
        SCOPED_TRACE(path);
        // 5 is the refusal code. Each kept entry is checked with symlink_status, so a removed link
        // counts as gone even if its target survives.
        EXPECT_EQ(files_.DirectDelete(path), 5);
        for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(f))) << f;
    }

    // In an ordinary folder the matches go, and only they.
    fs::create_directories(dir_ / "home" / "tree" / "sub");
    for (const char* name : {"a.txt", "B.TXT", "c.doc", "sub/d.txt"}) write(dir_ / "home" / "tree" / name, "x");
    // Matching ignores case, so B.TXT goes. It stays in one folder: sub/d.txt remains because sub
    // itself does not match.
    EXPECT_EQ(files_.DirectDelete("C:\\tree\\*.txt"), 0);
    EXPECT_FALSE(fs::exists(dir_ / "home" / "tree" / "a.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "home" / "tree" / "B.TXT"));
    EXPECT_TRUE(fs::exists(dir_ / "home" / "tree" / "c.doc"));
    // "*" takes every entry, including the sub folder and what it holds.
    EXPECT_EQ(files_.DirectDelete("C:\\tree\\*"), 0);
    EXPECT_TRUE(fs::is_empty(dir_ / "home" / "tree"));
    // Nothing is left to match, so the wildcard reports 2.
    EXPECT_EQ(files_.DirectDelete("C:\\tree\\*"), 2);
    for (const fs::path& f : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(f))) << f;
}

// On cancel DirectLoad returns an empty string. Its folder dialog starts in C:'s folder and,
// unlike the save dialog, has no owner.
TEST_F(FileMethodsTest, DialogsAnswerInPageForm) {
    EXPECT_EQ(files_.DirectLoad(), "");
    ASSERT_EQ(dialogs_.calls().size(), 1u);
    EXPECT_EQ(dialogs_.calls()[0].kind, Kind::Folder);
    EXPECT_EQ(dialogs_.calls()[0].options.title, "请选择文件夹");
    EXPECT_EQ(dialogs_.calls()[0].options.initialFolder, dir_ / "home");
    EXPECT_TRUE(dialogs_.calls()[0].owner.isNone());
    dialogs_.scriptAnswer(dir_ / "d" / "sub");
    // The chosen native folder comes back as a page path.
    EXPECT_EQ(files_.DirectLoad(), "D:\\sub");

    EXPECT_EQ(files_.LoadFile(), "");
    dialogs_.scriptAnswer(dir_ / "home" / "a b.doc");
    // The open dialog's answer comes back in page form with its space untouched.
    EXPECT_EQ(files_.LoadFile(), "C:\\a b.doc");
    EXPECT_EQ(dialogs_.calls().back().kind, Kind::Open);
}

TEST_F(FileMethodsTest, OpenFileHandsFilesAndAddressesToTheShell) {
    write(dir_ / "home" / "Doc.pdf", "");
    // The shell gets the name as it is on disk, Doc.pdf, in native form. An address with a scheme
    // is passed on as written.
    files_.OpenFile("C:\\doc.pdf");
    files_.OpenFile("http://intranet/a?b=1");
    files_.OpenFile("Q:\\unmapped.pdf");  // nothing to open, nothing reported
    EXPECT_EQ(shell_.opened(), (std::vector<std::string>{(dir_ / "home" / "Doc.pdf").string(), "http://intranet/a?b=1"}));
}

}  // namespace
}  // namespace halvane
