/*
 * Exercises RegistryStore against a real file in a temporary folder: round trips across instances,
 * case-insensitive lookup, subtree removal, refused input, damaged files, file replacement, two
 * processes writing at once, and how the environment picks the default file. The file lies in a
 * "sub" folder that does not exist yet, so the store must create its parent on first write.
 * fileText and setFileText read and write the raw bytes, so tests can compare the exact file text
 * or plant a damaged file.
 */
#include "platform/registry/registry_store.h"

#include "platform/registry/registry_text_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

class RegistryStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/registry_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        file_ = dir_ / "sub" / "registry";
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string fileText() const {
        std::ifstream in(file_, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void setFileText(const std::string& text) {
        fs::create_directories(file_.parent_path());
        std::ofstream(file_, std::ios::binary) << text;
    }

    fs::path dir_;
    fs::path file_;
};

TEST_F(RegistryStoreTest, RoundTripThroughTheFileWithCaseInsensitiveNames) {
    const std::string clsid = "CLSID\\{5F0B2C14-8A31-4C52-9E4D-1D2B3C4A5F60}";
    {
        // This store is destroyed before the second one opens, so every read below has to come
        // from the file.
        RegistryStore store(file_);
        store.write(clsid, "", "QuarnAudioPlay Control");
        store.write(clsid + "\\InprocServer32", "", "/opt/lib/libx.so");
        store.write(clsid + "\\InprocServer32", "ThreadingModel", "Apartment");
        store.write("Sonelle.QuarnAudioPlay\\CLSID", "", "{5F0B}");
        // A name with quotes and a trailing backslash, and a value with a tab and multibyte UTF-8,
        // must survive the file's escaping unchanged.
        store.write("Text", "Odd \"name\"\\", "line\tx \xE4\xB8\xAD\xE6\x96\x87");
    }
    RegistryStore store(file_);
    // Every segment of the path matches regardless of case.
    EXPECT_EQ(store.read("clsid\\{5f0b2c14-8a31-4c52-9e4d-1d2b3c4a5f60}\\INPROCSERVER32"), "/opt/lib/libx.so");
    EXPECT_EQ(store.read(clsid + "\\InprocServer32", "threadingmodel"), "Apartment");
    EXPECT_EQ(store.read("Text", "ODD \"NAME\"\\"), "line\tx \xE4\xB8\xAD\xE6\x96\x87");
    EXPECT_EQ(store.read(clsid), "QuarnAudioPlay Control");

    // Default and named values are distinct; a key without a default has none.
    EXPECT_EQ(store.read(clsid, "InprocServer32"), std::nullopt);
    // This key exists only as the parent of its CLSID subkey; it has no default value of its own,
    // yet keyExists still reports it.
    EXPECT_EQ(store.read("Sonelle.QuarnAudioPlay"), std::nullopt);
    EXPECT_TRUE(store.keyExists("SONELLE.quarnaudioplay"));
    EXPECT_FALSE(store.keyExists("Sonelle.Other"));
    EXPECT_EQ(store.read("Missing\\Key"), std::nullopt);

    // Spelling of the first write is kept; listing is case-insensitively ordered.
    store.write("clsid\\b", "", "x");
    store.write("CLSID\\a", "", "y");
    // Subkeys come back in the case of their first write and sort ignoring case, so "a" and "b"
    // precede the braced key, whose '{' sorts after the letters.
    EXPECT_EQ(store.subkeys("clsid"), (std::vector<std::string>{"a", "b", "{5F0B2C14-8A31-4C52-9E4D-1D2B3C4A5F60}"}));
    // Listing with an empty path gives the top-level keys, with CLSID first.
    EXPECT_EQ(store.subkeys("")[0], "CLSID");
}

TEST_F(RegistryStoreTest, RemoveTreeTakesTheKeyAndAllBelowIt) {
    RegistryStore store(file_);
    store.update([](RegistryEditor& editor) {
        editor.write("CLSID\\{A}\\InprocServer32", "", "/a.so");
        editor.write("CLSID\\{A}\\ProgID", "", "A.A");
        editor.write("CLSID\\{B}", "", "B");
        // Reads through the editor see its pending writes before the update commits.
        EXPECT_EQ(editor.read("clsid\\{a}\\progid"), "A.A");  // changes visible inside the update
    });
    // The key path matches regardless of case, and the key's subkeys go with it.
    store.removeTree("clsid\\{a}");
    EXPECT_FALSE(store.keyExists("CLSID\\{A}\\InprocServer32"));
    EXPECT_FALSE(store.keyExists("CLSID\\{A}"));
    EXPECT_EQ(store.read("CLSID\\{B}"), "B");
    store.removeTree("CLSID\\{Absent}");  // removing what is not there is no error
    // After removal, {B} is the only subkey left under CLSID.
    EXPECT_EQ(store.subkeys("CLSID"), std::vector<std::string>{"{B}"});
}

TEST_F(RegistryStoreTest, FailedUpdateAndRefusedInputLeaveTheFileAsItWas) {
    RegistryStore store(file_);
    store.write("K", "v", "1");
    const std::string before = fileText();
    // An exception from inside update is passed on to the caller, and none of the update's writes
    // reach the file.
    EXPECT_THROW(store.update([](RegistryEditor& editor) {
        editor.write("K", "v", "2");
        throw std::runtime_error("changed my mind");
    }), std::runtime_error);
    // Refused inputs: an empty key, an empty path segment, a leading or trailing backslash, a
    // newline in a value, a carriage return in a name, an embedded NUL, and a byte that is not
    // valid UTF-8.
    for (auto [key, name, value] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"", "v", "x"}, {"A\\\\B", "", "x"}, {"\\A", "", "x"}, {"A\\", "", "x"},
             {"K", "v", "a\nb"}, {"K", "v\r", "x"}, {"K", "v", std::string("a\0b", 3)}, {"K", "v", "\xFF"}}) {
        EXPECT_THROW(store.write(key, name, value), RegistryError) << key << "|" << name;
    }
    // Neither the rolled-back update nor the refused writes changed a single byte of the file.
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(store.read("K", "v"), "1");
}

// Each damaged file must give an error naming the file and the failing line, and must not be
// replaced by a later write.
TEST_F(RegistryStoreTest, DamagedFileGivesItsLineAndIsNeverOverwritten) {
    struct Case {
        std::string text;
        std::string message;  // expected part of the error
    };
    const std::vector<Case> cases = {
        {"something else\n", "line 1: not a registry file"},
        {"HALVANE REGISTRY 1\n@=\"x\"\n", "line 2: value outside of a key"},
        {"HALVANE REGISTRY 1\n[K]\n\"v\"=\"unterminated\n", "line 3: unterminated"},
        {"HALVANE REGISTRY 1\n[K]\n\"v\"=\"a\" tail\n", "line 3: unexpected text"},
        {"HALVANE REGISTRY 1\n[K]\n\"v\"=\"bad \\q\"\n", "line 3: unknown escape"},
        {"HALVANE REGISTRY 1\n; note\n\n[K\n", "line 4: damaged key line"},
        {"HALVANE REGISTRY 1\n[A\\\\B]\n", "line 2: registry key \"A\\\\B\" has an empty name"},
        {"HALVANE REGISTRY 1\n[K]\n\"v\"\"x\"\n", "line 3: expected '='"},
        {"HALVANE REGISTRY 1\n[K]\n\"v\"=\"\xC3\"\n", "line 3: registry value is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        setFileText(c.text);
        RegistryStore store(file_);
        try {
            store.read("K");
            ADD_FAILURE() << "no error for: " << c.text;
        } catch (const RegistryError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(file_.string()), std::string::npos) << error.what();
        }
        // Writing is refused too, rather than replacing a file that did not parse.
        EXPECT_THROW(store.write("K", "v", "new"), RegistryError);
        EXPECT_EQ(fileText(), c.text);
    }
}

TEST_F(RegistryStoreTest, ReplacementKeepsModeAndLeavesNoTemporaryFiles) {
    RegistryStore store(file_);
    // A missing file reads as an empty registry.
    EXPECT_EQ(store.read("K"), std::nullopt);  // no file yet: empty registry
    store.removeTree("K");
    // Removing a key that does not exist writes nothing, so no file is created.
    EXPECT_FALSE(fs::exists(file_));  // nothing to change, nothing written
    store.write("K", "", "1");
    ASSERT_EQ(::chmod(file_.c_str(), 0640), 0);
    store.write("K", "", "2");
    // A rewrite keeps the mode the file had before.
    EXPECT_EQ(fs::status(file_).permissions(), fs::perms(0640));
    // Only the registry file and its ".lock" companion may remain in the folder, with no leftover
    // temporary files.
    for (const auto& entry : fs::directory_iterator(file_.parent_path()))
        EXPECT_TRUE(entry.path() == file_ || entry.path().string() == file_.string() + ".lock") << entry.path();
    // The exact on-disk form: a header line, then "[key]", then "@" for the default value.
    EXPECT_EQ(fileText(), "HALVANE REGISTRY 1\n[K]\n@=\"2\"\n");

    fs::path link = dir_ / "link";
    fs::create_symlink(file_, link);
    // Writing through a symlink updates its target and leaves the link as a link.
    RegistryStore(link).write("K", "", "3");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(store.read("K"), "3");
}

TEST_F(RegistryStoreTest, HandEditedFileWithCrLfAndCommentsReads) {
    // The file uses CRLF line endings, a ';' comment and a blank line, and its key is in lower
    // case.
    setFileText("HALVANE REGISTRY 1\r\n; written by hand\r\n\r\n[a\\b]\r\n@=\"x\"\r\n\"n\"=\"y\"\r\n");
    RegistryStore store(file_);
    EXPECT_EQ(store.read("A\\B"), "x");
    EXPECT_EQ(store.read("a\\b", "N"), "y");
    // A key that exists only as a parent of another key reports as existing.
    EXPECT_TRUE(store.keyExists("A"));
}

// Each of two processes writes 60 values under its own key through its own store. All 120 values
// must be there at the end, so each read-modify-write must see the other process's earlier writes.
TEST_F(RegistryStoreTest, ConcurrentWritersInTwoProcessesLoseNothing) {
    constexpr int kWrites = 60;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            try {
                RegistryStore store(file_);
                for (int i = 0; i < kWrites; ++i)
                    store.write("W" + std::to_string(writer), "n" + std::to_string(i), std::to_string(i));
            } catch (...) {
                ::_exit(1);
            }
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryTree tree = RegistryStore(file_).snapshot();
    for (int writer = 0; writer < 2; ++writer)
        EXPECT_EQ(tree.values("W" + std::to_string(writer)).size(), static_cast<size_t>(kWrites));
}

// Order of precedence: a non-empty HALVANE_REGISTRY_FILE is used as it is; otherwise an absolute
// XDG_DATA_HOME gives "<it>/halvane/registry"; otherwise HOME gives
// "<HOME>/.local/share/halvane/registry". An empty registry variable and a relative XDG_DATA_HOME
// are both passed over.
TEST(RegistryDefaultFile, EnvironmentChoosesTheFile) {
    struct Case {
        const char* registryFile;
        const char* xdg;
        const char* home;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"/tmp/r.txt", "/x", "/h", "/tmp/r.txt"},
        {nullptr, "/x", "/h", "/x/halvane/registry"},
        {"", "", "/h", "/h/.local/share/halvane/registry"},
        {nullptr, "relative", "/h", "/h/.local/share/halvane/registry"},
    };
    auto set = [](const char* name, const char* value) {
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    };
    for (const Case& c : cases) {
        set("HALVANE_REGISTRY_FILE", c.registryFile);
        set("XDG_DATA_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(RegistryStore::defaultFile(), fs::path(c.expected));
    }
}

}  // namespace
}  // namespace platform::registry
