// config.ini in the encodings people save it in, through the whole program: the start page
// loads, and a value the program writes reads back the same after a restart.
#include <climits>

#include "host/app/tests/program_fixture.h"
#include "platform/text/cp936.h"
#include "platform/text/utf16.h"

namespace halvane {
namespace {

namespace fs = std::filesystem;
namespace text = platform::text;

std::string Utf16(const std::string& utf8, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : text::utf8ToUtf16(utf8)) {
        const char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ConfigEncodings : public testing::ProgramTest {
protected:
    // The test pages and a config.ini of `bytes`, made from the settings text by `encode`.
    void Prepare(const std::string& bytes) {
        folder = fs::path(desktop->scratchDir()) / ("enc" + std::to_string(++runs)) / "";
        fs::create_directories(folder);
        fs::copy(fs::path(HALVANE_SOURCE_DIR) / "host/app/tests/pages", folder / "web", fs::copy_options::recursive);
        std::ofstream(folder / "config.ini", std::ios::binary) << bytes;
    }
    std::string Settings(const std::string& extra = {}) const {
        return "[URL]\r\nPATH=.\\web\\\r\nPAGE=office.htm\r\n\r\n[FORM]\r\nPOSITION=1\r\nWIDTH=800\r\nHEIGHT=500\r\n" +
               extra + "\r\n[Data]\r\nType=access\r\nPath=" + db.path() + "\r\n";
    }
    void Restart() {
        session.reset();
        loop.reset();
        Launch();
    }
};

TEST_F(ConfigEncodings, EveryEncodingLoadsTheStartPageAndKeepsWhatIsWritten) {
    const auto cp936 = [](const std::string& s) { return text::utf8ToCp936(s); };
    const auto utf16le = [](const std::string& s) { return Utf16(s, true).substr(2); };
    const auto utf16be = [](const std::string& s) { return Utf16(s, false).substr(2); };
    const auto utf8 = [](const std::string& s) { return s; };
    const struct {
        const char* name;
        std::string mark;
        std::function<std::string(const std::string&)> encode;
        std::string comment;
        const char* skin;
    } cases[] = {
        // A mark on a file that is not all UTF-8 used to hide [URL] from the reader.
        {"UTF-8 mark and a CP936 comment", "\xEF\xBB\xBF", cp936, "; 中文\r\n", "皮肤.css"},
        {"UTF-16LE", "\xFF\xFE", utf16le, "; 中文\r\n", "皮肤.css"},
        {"UTF-16BE", "\xFE\xFF", utf16be, "; 中文\r\n", "皮肤.css"},
        // Written as CP936, this name would read back as the UTF-8 text "你好.css".
        {"all ASCII", "", utf8, "", "浣犲ソ.css"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Prepare(c.mark + c.encode(Settings(c.comment)));
        fs::create_directories(folder / "SKINS");
        std::ofstream(folder / "SKINS" / c.skin) << "window { }\n";
        Launch();
        ASSERT_TRUE(mainLoaded());
        app().FormMain().ScriptCall(std::string("window.external.SetFormSkin('") + c.skin + "');", "javascript");
        // The file keeps its encoding: what is written is written in it.
        const std::string written = FileBytes(folder / "config.ini");
        EXPECT_EQ(written.substr(0, c.mark.size()), c.mark);
        EXPECT_NE(written.find(c.encode(std::string("\r\nSKIN=") + c.skin + "\r\n")), std::string::npos);
        EXPECT_NE(written.find(c.encode("\r\n[USERINFO]\r\n")), std::string::npos);
        Restart();
        EXPECT_EQ(app().Config().SKIN, c.skin);
        EXPECT_TRUE(mainLoaded());
        session.reset();
        loop.reset();
    }
}

}  // namespace
}  // namespace halvane
