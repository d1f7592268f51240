/*
 * Tests ReadConfig, WriteConfig and ReadKey on a config.ini in a fresh TempFolder for each case.
 * Reads are checked against the profile rules: names match without regard to case, integers are
 * decimal or hexadecimal with defaults for unreadable text, 8-bit fields wrap, and CP936 text is
 * decoded. Reads are also checked for the drive-root map and the origins list. Writes must fill in
 * every TCONFIG field and leave other sections and lines byte for byte. They must refuse values
 * with line breaks without touching the file, and work in place when only the file is writable.
 */
#include "host/config/config.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/config/profile_error.h"
#include "host/config/tests/run_unprivileged.h"
#include "host/config/tests/temp_folder.h"

namespace halvane {
namespace {

using testing::RunUnprivileged;
using testing::TempFolder;

StartupConfig readQuietly(const TempFolder& dir) {
    std::ostringstream warnings;
    return ReadConfig(dir.path(), warnings);
}

TEST(ReadConfig, MissingFileGivesTheDefaults) {
    TempFolder dir;
    const StartupConfig config = readQuietly(dir);
    EXPECT_EQ(config.AppConfig, TCONFIG{});
    EXPECT_EQ(config.AppConfig.MAXICON, 1);
    EXPECT_EQ(config.AppConfig.MINICON, 1);
    EXPECT_EQ(config.DatabaseType, "access");
    // The database path is the folder path joined as text with the file name, so it relies on
    // path() ending in a separator.
    EXPECT_EQ(config.DatabasePath, dir.path().string() + "CTI002.mdb");
    // Z maps to the filesystem root and C is present even without a Paths section.
    EXPECT_EQ(config.DriveRoots.at('Z'), "/");
    EXPECT_EQ(config.DriveRoots.count('C'), 1u);
    EXPECT_TRUE(config.AllowedOrigins.empty());
}

TEST(ReadConfig, FieldsFollowTheProfileRules) {
    struct Case {
        const char* name;
        std::string file;
        std::function<void(const StartupConfig&)> check;
    };
    const Case cases[] = {
        {"hex width", "[FORM]\nWIDTH=0x1F4\nHEIGHT=$1F4\n",
         [](const StartupConfig& c) {
             // Both hexadecimal prefixes, 0x1F4 and $1F4, give 500.
             EXPECT_EQ(c.AppConfig.WIDTH, 500);
             EXPECT_EQ(c.AppConfig.HEIGHT, 500);
         }},
        {"unreadable integers give defaults", "[FORM]\nWIDTH=0x\nHEIGHT=12abc\nLEFT=99999999999\nMAXICON=x\n",
         [](const StartupConfig& c) {
             // "0x" has no digit, "12abc" has trailing text and 99999999999 is beyond 32 bits, so
             // each falls back: 0 for the size fields and 1 for MAXICON.
             EXPECT_EQ(c.AppConfig.WIDTH, 0);
             EXPECT_EQ(c.AppConfig.HEIGHT, 0);
             EXPECT_EQ(c.AppConfig.LEFT, 0);
             EXPECT_EQ(c.AppConfig.MAXICON, 1);
         }},
        {"8-bit fields wrap", "[FORM]\nBORDERSTYLE=257\nAUTOHIDE=-1\nPOSITION=256\nLEFT=-20\n",
         [](const StartupConfig& c) {
             // The 8-bit fields keep the low byte: 257 - 256 = 1, -1 becomes 255 and 256 becomes
             // 0. LEFT is wide enough to hold -20.
             EXPECT_EQ(c.AppConfig.BORDERSTYLE, 1);
             EXPECT_EQ(c.AppConfig.AUTOHIDE, 255);
             EXPECT_EQ(c.AppConfig.POSITION, 0);
             EXPECT_EQ(c.AppConfig.LEFT, -20);
         }},
        {"lower-case names", "[form]\nwidth=640\n[url]\npage=index.htm\n",
         [](const StartupConfig& c) {
             // Lower-case section and key names still match.
             EXPECT_EQ(c.AppConfig.WIDTH, 640);
             EXPECT_EQ(c.AppConfig.PAGE, "index.htm");
         }},
        {"type kept as written", "[Data]\nType=SQL\nPath=\n",
         [](const StartupConfig& c) {
             // Type keeps the case it was written in, and an empty Path gives an empty string
             // rather than the default path.
             EXPECT_EQ(c.DatabaseType, "SQL");
             EXPECT_EQ(c.DatabasePath, "");
         }},
        {"empty type", "[Data]\nType=\n", [](const StartupConfig& c) { EXPECT_EQ(c.DatabaseType, ""); }},
        {"GBK skin", "[FORM]\r\nSKIN=\xD6\xD0\xCE\xC4.skn\r\n[USERINFO]\r\nAREACODE=0755\r\n",
         [](const StartupConfig& c) {
             EXPECT_EQ(c.AppConfig.SKIN, "中文.skn");
             EXPECT_EQ(c.AppConfig.AREACODE, "0755");
         }},
        {"drive roots", "[Paths]\nD=/srv/data\ne:=files\nC:=/home/other\nXY=/nope\nF=\n",
         [](const StartupConfig& c) {
             // D, "e:" and "C:" all name drives, with the letter upper-cased and the colon
             // optional. XY is not a single letter and an empty F adds nothing, so the map holds
             // C, D, E and the default Z: four entries. The relative root "files" is made
             // absolute.
             EXPECT_EQ(c.DriveRoots.at('D'), "/srv/data");
             EXPECT_EQ(c.DriveRoots.at('E').filename(), "files");
             EXPECT_TRUE(c.DriveRoots.at('E').is_absolute());
             EXPECT_EQ(c.DriveRoots.at('C'), "/home/other");
             EXPECT_EQ(c.DriveRoots.at('Z'), "/");
             EXPECT_EQ(c.DriveRoots.size(), 4u);
         }},
        {"allowed origins", "[Security]\nAllowedOrigins= https://crm.example.com ,,http://127.0.0.1:8080\n",
         [](const StartupConfig& c) {
             // Entries are trimmed of blanks, and the empty entry between two commas is dropped.
             EXPECT_EQ(c.AllowedOrigins,
                       (std::vector<std::string>{"https://crm.example.com", "http://127.0.0.1:8080"}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        dir.write("config.ini", c.file);
        // Each case gets its own folder, so no file carries over from one case to the next.
        c.check(readQuietly(dir));
    }
}

TEST(WriteConfig, WritesEveryFieldAndLeavesTheRestAlone) {
    TempFolder dir;
    dir.write("config.ini",
              "; office settings\r\n"
              "[URL]\r\nPAGE=index.htm\r\nPATH=.\\web\r\n\r\n"
              "[FORM]\r\nWIDTH=0x1F4\r\nSKIN=old.skn\r\n\r\n"
              "[Data]\r\nType=sql\r\nPwd=secret\r\n\r\n"
              "[Ftp]\r\nHostID=ftp.local\r\n");
    StartupConfig config = readQuietly(dir);
    config.AppConfig.SKIN = "蓝色.skn";
    WriteConfig(dir.path(), config.AppConfig);
    // An existing key stays where it is and is rewritten in decimal, so 0x1F4 becomes 500. Missing
    // keys go after the last non-blank line of their section with their default values. The absent
    // USERINFO section is appended after a blank line, and the lines of Data and Ftp stay as they
    // were.
    EXPECT_EQ(dir.read("config.ini"),
              "; office settings\r\n"
              "[URL]\r\nPAGE=index.htm\r\nPATH=.\\web\r\nPATH2=\r\nPAGE2=\r\n\r\n"
              "[FORM]\r\nWIDTH=500\r\nSKIN=蓝色.skn\r\nMAXICON=1\r\nMINICON=1\r\nSHOWINTASK=0\r\n"
              "BORDERSTYLE=0\r\nAUTOHIDE=0\r\nSTAYONTOP=0\r\nWINDOWSTATE=0\r\nPOSITION=0\r\nLEFT=0\r\nTOP=0\r\n"
              "HEIGHT=0\r\n\r\n"
              "[Data]\r\nType=sql\r\nPwd=secret\r\n\r\n"
              "[Ftp]\r\nHostID=ftp.local\r\n"
              "\r\n[USERINFO]\r\nAREACODE=\r\n");
    // The rewritten file reads back to the same TCONFIG.
    EXPECT_EQ(readQuietly(dir).AppConfig, config.AppConfig);
}

TEST(WriteConfig, CreatesTheFileAndRoundTrips) {
    TempFolder dir;
    TCONFIG config;
    config.PATH = ".\\页面";
    config.BORDERSTYLE = 3;
    config.LEFT = -100;
    config.HEIGHT = 600;
    config.AREACODE = "010";
    WriteConfig(dir.path(), config);
    EXPECT_EQ(readQuietly(dir).AppConfig, config);
    // A new file begins with the URL section and uses CR LF line ends.
    EXPECT_EQ(dir.read("config.ini").substr(0, 7), "[URL]\r\n");
}

TEST(WriteConfig, RefusesLineBreaksAndKeepsTheFile) {
    TempFolder dir;
    const std::string original = "[FORM]\r\nSKIN=a.skn\r\n[Data]\r\nPath=C:\\CTI002.mdb\r\n";
    dir.write("config.ini", original);
    TCONFIG config;
    // Written as it is, this value would put a Data section with its own Path ahead of the real
    // one, and the first matching section wins.
    config.SKIN = "x.skn\r\n[Data]\r\nPath=evil.mdb";
    EXPECT_THROW(WriteConfig(dir.path(), config), ProfileError);
    EXPECT_EQ(dir.read("config.ini"), original);
}

// An installed layout: the program folder is closed to the user, config.ini is open.
TEST(WriteConfig, WritesInPlaceWhenTheFolderIsClosedToTheUser) {
    TempFolder dir;
    const std::string original = "[FORM]\r\nSKIN=a.skn\r\n[Data]\r\nPath=C:\\CTI002.mdb\r\n";
    dir.write("config.ini", original);
    chmod(dir.file("config.ini").c_str(), 0666);
    // A folder at 0555 forbids a temporary file beside config.ini, while the file itself is 0666,
    // so the write must go into the existing file. Answer 1 means that write failed, and 2 means a
    // value with line breaks was accepted.
    chmod(dir.path().c_str(), 0555);
    const int answer = RunUnprivileged([&] {
        TCONFIG config;
        config.SKIN = "b.skn";
        try {
            WriteConfig(dir.path(), config);
        } catch (const ProfileError&) {
            return 1;
        }
        config.SKIN = "x.skn\r\n[Data]\r\nPath=evil.mdb";
        try {
            WriteConfig(dir.path(), config);
            return 2;
        } catch (const ProfileError&) {
        }
        return 0;
    });
    // The folder is opened again here, outside the child, before the checks and cleanup.
    chmod(dir.path().c_str(), 0700);
    ASSERT_NE(answer, -1) << "could not give up root's rights";
    EXPECT_EQ(answer, 0) << (answer == 1 ? "the in-place write failed" : "a line break was written");
    const StartupConfig after = readQuietly(dir);
    EXPECT_EQ(after.AppConfig.SKIN, "b.skn");
    EXPECT_EQ(after.DatabasePath, "C:\\CTI002.mdb");
    // One entry means nothing but config.ini was left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

TEST(ReadKey, ReadsTheFileAnewEachCall) {
    TempFolder dir;
    // With no file the fallback comes back. Later calls see each rewrite, match names without
    // regard to case, and return an empty value rather than the fallback.
    EXPECT_EQ(ReadKey(dir.path(), "Ftp", "HostID", "none"), "none");
    dir.write("config.ini", "[ftp]\nhostid=10.0.0.1\n");
    EXPECT_EQ(ReadKey(dir.path(), "Ftp", "HostID", ""), "10.0.0.1");
    dir.write("config.ini", "[Ftp]\nHostID=10.0.0.2\n[Data]\nDataSource=\n");
    EXPECT_EQ(ReadKey(dir.path(), "Ftp", "HostID", ""), "10.0.0.2");
    EXPECT_EQ(ReadKey(dir.path(), "Data", "DataSource", "default"), "");
}

TEST(ReadConfig, WarnsWhenOthersCanReadThePassword) {
    TempFolder dir;
    dir.write("config.ini", "[Data]\nType=sql\nPwd=TopSecret42\n");
    struct Case {
        mode_t mode;
        bool warned;
    };
    // Group-readable 0640 warns just as 0644 does; only 0600 stays quiet. The password's value
    // must never appear in the warning text.
    for (const Case c : {Case{0644, true}, Case{0640, true}, Case{0600, false}}) {
        chmod(dir.file("config.ini").c_str(), c.mode);
        std::ostringstream warnings;
        ReadConfig(dir.path(), warnings);
        EXPECT_EQ(warnings.str().find("password") != std::string::npos, c.warned) << std::oct << c.mode;
        EXPECT_EQ(warnings.str().find("TopSecret42"), std::string::npos);
    }
    // Without a Pwd key there is no warning, even at 0644.
    dir.write("config.ini", "[Data]\nType=access\n");
    chmod(dir.file("config.ini").c_str(), 0644);
    std::ostringstream warnings;
    ReadConfig(dir.path(), warnings);
    EXPECT_EQ(warnings.str(), "");
}

TEST(ReadConfig, UnreadableFileGivesTheDefaults) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    TempFolder dir;
    dir.write("config.ini", "[FORM]\nWIDTH=5\n");
    chmod(dir.file("config.ini").c_str(), 0);
    std::ostringstream warnings;
    EXPECT_EQ(ReadConfig(dir.path(), warnings).AppConfig.WIDTH, 0);
    EXPECT_NE(warnings.str(), "");
    TCONFIG config;
    // An unreadable file gives the defaults and a warning on read, and WriteConfig throws rather
    // than replacing the file.
    EXPECT_THROW(WriteConfig(dir.path(), config), ProfileError);  // never clobbers what it cannot read
}

}  // namespace
}  // namespace halvane
