/*
 * Runs the comreg program as a child process against a private registry file in a temporary
 * folder, then checks its exit code, its combined output and what the registry holds afterwards.
 * The program and the two test server libraries come in as build-time path macros. SetUp makes a
 * new folder for each test and TearDown removes it, so no run sees another test's registry.
 */
#include "platform/registry/registry_store.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace platform::registry {
namespace {

namespace fs = std::filesystem;

// Must match the class key the test server writes, since the tests read back under it.
constexpr const char* kClassKey = "CLSID\\{0A1B2C3D-0000-4000-8000-00000000C0DE}";

struct RunResult {
    int exitCode;
    std::string output;  // stdout and stderr together
};

class ComregTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/comreg_test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        registry_ = dir_ / "registry";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Forks, sends the child's stdout and stderr to one file, points the registry at this test's
    // file through the environment, and execs the program. A failed exec ends the child with 127,
    // and a child killed by a signal gives exitCode -1.
    RunResult run(std::vector<std::string> args, const char* scriptedHresult = nullptr) {
        fs::path outputFile = dir_ / "output";
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::setenv("HALVANE_REGISTRY_FILE", registry_.c_str(), 1);
            if (scriptedHresult) ::setenv("COMREG_TEST_HRESULT", scriptedHresult, 1);
            // argv[0] is the program path itself, followed by the test's arguments.
            std::vector<char*> argv{const_cast<char*>(COMREG_PROGRAM)};
            for (auto& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            ::execv(COMREG_PROGRAM, argv.data());
            ::_exit(127);
        }
        // The output file is read only after waitpid returns, so the child has finished writing
        // it.
        int status = 0;
        ::waitpid(pid, &status, 0);
        std::ifstream in(outputFile);
        std::stringstream text;
        text << in.rdbuf();
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    fs::path dir_;
    fs::path registry_;
};

TEST_F(ComregTest, RegistersAndUnregistersThroughTheLibrarysEntries) {
    RunResult reg = run({COMREG_TEST_SERVER});
    EXPECT_EQ(reg.exitCode, 0) << reg.output;
    EXPECT_NE(reg.output.find("DllRegisterServer"), std::string::npos) << reg.output;
    RegistryStore store(registry_);
    // The stored path must equal the canonical path, because the server resolves its own file with
    // realpath before writing it.
    EXPECT_EQ(store.read(std::string(kClassKey) + "\\InprocServer32"), fs::canonical(COMREG_TEST_SERVER).string());
    EXPECT_EQ(store.read(std::string(kClassKey) + "\\InprocServer32", "ThreadingModel"), "Apartment");

    // "-u" runs the unregister entry, which removes the class key and everything below it.
    RunResult unreg = run({"-u", COMREG_TEST_SERVER});
    EXPECT_EQ(unreg.exitCode, 0) << unreg.output;
    EXPECT_FALSE(store.keyExists(kClassKey));
}

TEST_F(ComregTest, FailuresExitNonZeroWithAClearMessage) {
    struct Case {
        std::vector<std::string> args;
        const char* scriptedHresult;
        int exitCode;
        std::string message;
    };
    // Exit codes pinned here: 2 for bad usage, 3 when the library is absent or cannot be loaded, 4
    // for a missing entry point, and 5 when the entry returns a failure code.
    const std::vector<Case> cases = {
        {{(dir_ / "absent.so").string()}, nullptr, 3, "no such file"},
        {{"-u", COMREG_TEST_SERVER_PARTIAL}, nullptr, 4, "entry point DllUnregisterServer was not found"},
        {{COMREG_TEST_SERVER}, "80070005", 5, "failed with code 0x80070005"},
        {{}, nullptr, 2, "usage"},
        {{"-x", COMREG_TEST_SERVER}, nullptr, 2, "usage"},
    };
    // A text file with a library name must fail at load time with exit code 3 and a "cannot load"
    // message.
    std::ofstream(dir_ / "not-a-library.so") << "text";
    RunResult notLibrary = run({(dir_ / "not-a-library.so").string()});
    EXPECT_EQ(notLibrary.exitCode, 3) << notLibrary.output;
    EXPECT_NE(notLibrary.output.find("cannot load"), std::string::npos) << notLibrary.output;
    for (const Case& c : cases) {
        RunResult result = run(c.args, c.scriptedHresult);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
    }
    // None of the failing runs may create the registry file.
    EXPECT_FALSE(fs::exists(registry_));
}

}  // namespace
}  // namespace platform::registry
