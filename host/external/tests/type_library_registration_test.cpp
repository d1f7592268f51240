/*
 * Tests `HandleRegistrationSwitches` against a registry store kept in a temporary folder. Each
 * test gets its own folder, which is made fresh in `SetUp` and removed in `TearDown`. `run` and
 * `store()` each open a new store on the same folder, so every check reads what was written to
 * disk, not state held in memory.
 */
#include "host/external/type_library_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace halvane {
namespace {

namespace fs = std::filesystem;

class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        // The process ID and test name in the folder name keep runs in parallel from sharing a
        // registry. Removing the folder first clears anything left by an earlier crash.
        dir = fs::temp_directory_path() / ("halvane-reg-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::optional<int> run(std::vector<std::string_view> args) {
        platform::registry::RegistryStore store(dir / "registry");
        return HandleRegistrationSwitches(args, store, "/opt/halvane/halvane", errors);
    }
    platform::registry::RegistryStore store() const { return platform::registry::RegistryStore(dir / "registry"); }

    fs::path dir;
    std::ostringstream errors;
};

constexpr const char* kLib = "TypeLib\\{C4A8FD5E-0310-4D92-A465-C1B5884A2CE2}";
constexpr const char* kIface = "Interface\\{9901043F-C0BC-4B68-888A-046440177728}";

// Switches are matched regardless of case and accept either '-' or '/'. A switch ends the start
// with exit code 0, and unregistering removes both the library and interface keys.
TEST_F(Registration, SwitchesActAndEnd) {
    EXPECT_EQ(run({"-REGSERVER"}), 0);
    EXPECT_EQ(store().read(std::string(kLib) + "\\1.0"), "Halvane Library");
    EXPECT_EQ(store().read(kIface), "IMyExternal");
    EXPECT_EQ(run({"/UnRegServer"}), 0);
    EXPECT_FALSE(store().keyExists(kLib));
    EXPECT_FALSE(store().keyExists(kIface));
    EXPECT_EQ(run({"/regserver"}), 0);
    EXPECT_TRUE(store().keyExists(kLib));
}

TEST_F(Registration, OtherStartsRegisterQuietlyAndGoOn) {
    // Anything that is not exactly a switch counts as a normal start: it registers, answers
    // nothing so the program goes on, and writes nothing to errors.
    for (auto args : {std::vector<std::string_view>{}, {"--regserver"}, {"/REGSERVERX"}, {"/Automation"}}) {
        EXPECT_EQ(run(args), std::nullopt);
        EXPECT_TRUE(store().keyExists(kLib));
    }
    EXPECT_TRUE(errors.str().empty());
}

TEST_F(Registration, AFailureOnlyWarnsOnANormalStartButFailsTheSwitch) {
    // A folder where the registry file belongs makes the store update throw. A normal start then
    // only warns, while the switch exits with 1.
    fs::create_directories(dir / "registry");  // a folder where the file should be
    EXPECT_EQ(run({}), std::nullopt);
    EXPECT_NE(errors.str().find("warning"), std::string::npos);
    EXPECT_EQ(run({"-regserver"}), 1);
}

}  // namespace
}  // namespace halvane
