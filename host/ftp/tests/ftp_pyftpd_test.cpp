// The client against a real FTP server (pyftpdlib), in active and passive mode; what it
// stores is checked by an independent inflater.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "host/ftp/doubles/recording_progress_panel.h"
#include "host/ftp/ftp_client.h"
#include "host/ftp/tests/pyftpd_server.h"
#include "platform/eventloop/fake_event_loop.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;

// The parameter is the passive flag: false runs each test over active data connections, true over
// passive ones.
class FtpPyftpdTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // The name joins the process id and the fixture's address, so parallel processes and
        // fixtures get distinct folders. remove_all first clears anything a previous run left
        // under the same name.
        dir_ = fs::temp_directory_path() / ("ftp-pyftpd-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(reinterpret_cast<uintptr_t>(this)));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "local");
        // The server's constructor throws if it never announces a port, which fails the test here
        // in SetUp.
        server_ = std::make_unique<testing::PyFtpdServer>(dir_ / "server");
        settings_.host = "127.0.0.1";
        // The server picks its port at start-up, so the port is read back rather than fixed.
        settings_.port = std::to_string(server_->port());
        settings_.passive = GetParam();
        settings_.connectTimeoutMs = 5000;
        settings_.replyTimeoutMs = 5000;
    }
    void TearDown() override {
        // The server is stopped before its root folder is deleted beneath it.
        server_.reset();
        fs::remove_all(dir_);
    }

    // Each call builds a fresh client on the shared settings, loop and panel recorder, so every
    // Upload, Download or Delete in a test runs on its own client.
    TFtpClient client() { return TFtpClient(panels_.createProgressPanel(), settings_, loop_); }
    static void write(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Python's zlib, not ours, inflates what the server holds.
    std::string inflatedByPython(const fs::path& stored) const {
        // The inflated bytes reach the test through a file under dir_ written by the shell
        // redirect, then read back.
        const fs::path out = dir_ / "python.out";
        const std::string command = "/usr/bin/python3 -c \"import sys, zlib; sys.stdout.buffer.write(zlib.decompress("
                                    "open(sys.argv[1], 'rb').read()))\" '" +
                                    stored.string() + "' > '" + out.string() + "'";
        // A failed command yields a marker string that differs from every expected value in these
        // tests, so the comparison fails with a readable message.
        if (std::system(command.c_str()) != 0) return "<python could not inflate>";
        return read(out);
    }

    fs::path dir_;
    std::unique_ptr<testing::PyFtpdServer> server_;
    FtpSettings settings_;
    platform::FakeEventLoop loop_;
    testing::RecordingProgressPanels panels_;
};

TEST_P(FtpPyftpdTest, FilesRoundTripAsZlibStreams) {
    // The fixed seed 7 gives the same 200 KiB of pseudo-random bytes on every run. The second pass
    // uses an empty file to cover a zero-length stream.
    std::mt19937 gen(7);
    std::string random(200 * 1024, '\0');
    for (char& c : random) c = static_cast<char>(gen());
    for (const std::string& bytes : {random, std::string()}) {
        SCOPED_TRACE(bytes.size());
        write(dir_ / "local" / "a.doc", bytes);
        // The root "\\Zelvo\\" plus the relative "20240105\\a.doc" must land at
        // Zelvo/20240105/a.doc under the server root, holding a zlib stream of the local bytes.
        ASSERT_TRUE(client().Upload(true, dir_ / "local" / "a.doc", "\\Zelvo\\", "20240105\\a.doc", "20240105\\", "", ""));
        EXPECT_EQ(inflatedByPython(dir_ / "server" / "Zelvo" / "20240105" / "a.doc"), bytes);
        // The download names the same file without the leading backslash, and the local copy must
        // equal the original bytes.
        ASSERT_TRUE(client().Download(true, "Zelvo\\20240105\\a.doc", dir_ / "local" / "back.doc", ""));
        EXPECT_EQ(read(dir_ / "local" / "back.doc"), bytes);
    }
}

TEST_P(FtpPyftpdTest, ChineseNamesAndSuffixedNames) {
    // Non-ASCII folder and file names check that names reach the server and come back intact.
    write(dir_ / "local" / "报告.doc", "季度报告");
    ASSERT_TRUE(client().Upload(false, dir_ / "local" / "报告.doc", "\\Zelvo\\", "新闻\\报告.doc", "新闻\\", "", ""));
    EXPECT_EQ(inflatedByPython(dir_ / "server" / "Zelvo" / "新闻" / "报告.doc"), "季度报告");
    ASSERT_TRUE(client().Download(false, "Zelvo\\新闻\\报告.doc", dir_ / "local" / "回来.doc", ""));
    EXPECT_EQ(read(dir_ / "local" / "回来.doc"), "季度报告");

    // A server of this kind takes "*p" as part of the name (so its MKD of "\\Zelvo\\s\\*p"
    // fails while s is missing: the folder is made here).
    fs::create_directories(dir_ / "server" / "Zelvo" / "s");
    // The last argument "p" makes the server hold the file as "a.doc*p". The download gives the
    // plain name with the same suffix and gets the content back.
    ASSERT_TRUE(client().Upload(false, dir_ / "local" / "报告.doc", "\\Zelvo\\", "s\\a.doc", "s\\", "", "p"));
    EXPECT_TRUE(fs::exists(dir_ / "server" / "Zelvo" / "s" / "a.doc*p"));
    ASSERT_TRUE(client().Download(false, "Zelvo\\s\\a.doc", dir_ / "local" / "p.doc", "p"));
    EXPECT_EQ(read(dir_ / "local" / "p.doc"), "季度报告");
}

TEST_P(FtpPyftpdTest, UploadsIntoAnExistingFolderAndDeletesOnce) {
    write(dir_ / "local" / "a.doc", "one");
    ASSERT_TRUE(client().Upload(false, dir_ / "local" / "a.doc", "\\Zelvo\\", "d\\a.doc", "d\\", "", ""));
    // The folder exists now; the server refuses MKD, the upload still goes through.
    ASSERT_TRUE(client().Upload(false, dir_ / "local" / "a.doc", "\\Zelvo\\", "d\\b.doc", "d\\", "", ""));
    // The first delete removes the file. After that, a second delete must fail, and so must a
    // download, which must also leave no local file behind.
    EXPECT_TRUE(client().DeleteRemoteFile("Zelvo\\d\\a.doc", ""));
    EXPECT_FALSE(client().DeleteRemoteFile("Zelvo\\d\\a.doc", ""));
    EXPECT_FALSE(client().Download(false, "Zelvo\\d\\a.doc", dir_ / "local" / "gone", ""));
    EXPECT_FALSE(fs::exists(dir_ / "local" / "gone"));
}

// The name generator turns the flag into "Active" or "Passive", so each test runs twice under a
// readable suffix.
INSTANTIATE_TEST_SUITE_P(DataConnections, FtpPyftpdTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Passive" : "Active"; });

}  // namespace
}  // namespace halvane
