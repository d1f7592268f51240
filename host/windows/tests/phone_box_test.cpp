/*
 * Runs the host with a simulated phone box on a fake HID bus and checks what pages and the main
 * window see of it. startWithBox plugs the box in before it builds the host on that HID system,
 * then loads the main page and advances the loop 300 ms so the box is connected and has answered
 * before any check. The tests then read the status line, the box state the host keeps, the Phone_
 * members, the scripts sent to the main page's callback and the settings file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/phonebox/tests/sim/sim_box.h"
#include "host/windows/phone_box_host.h"
#include "host/windows/tests/app_fixture.h"
#include "platform/hid/doubles/fake_hid_system.h"

namespace halvane::testing {
namespace {

// The host with a box plugged in from the start.
class PhoneBoxInTheHost : public AppFixture {
protected:
    void startWithBox(std::filesystem::path folder = "/opt/h/") {
        // Plugged in before the host exists, so the host finds the box at start rather than as a
        // later arrival.
        hid.plug({"/dev/hidraw0", BoxLink::kVendorId, BoxLink::kProductId}, bridge);
        config.DriveRoots = {{'Z', "/"}};
        app = std::make_unique<HalvaneApp>(loop, desktop, folder, config, nullptr, &hid);
        app->Start();
        mainPage().loadDocument();
        loop.advance(300);
    }
    // The host holds the bridge checked out: it goes before the bridge and the HID system.
    ~PhoneBoxInTheHost() override { app.reset(); }

    platform::hid::FakeHidSystem hid{loop};
    sim::SimBridge bridge{loop};
    sim::SimBox box{loop, bridge};
};

TEST_F(PhoneBoxInTheHost, ABoxPresentAtStartIsConnectedAndAskedForItsState) {
    box.statusModel = 0x10;
    startWithBox();
    EXPECT_EQ(main().Model().statusText, "设备已经连接");
    // 0x80 is the first code the box receives from the host.
    EXPECT_EQ(box.codesReceived().front(), 0x80);
    EXPECT_EQ(app->PhoneBox().boxState().PhoneTypeName, "E7");
    platform::browser::Outcome connected = mainPage().call("Phone_IsConnect");
    ASSERT_TRUE(connected.ok());
    EXPECT_EQ(std::get<bool>(connected.value), true);

    bridge.unplug();
    // Both the bridge and the HID device go away; 10 ms of loop time is enough for the status line
    // to change and Phone_IsConnect to answer false.
    hid.unplug("/dev/hidraw0");
    loop.advance(10);
    EXPECT_EQ(main().Model().statusText, "设备拨出");
    EXPECT_EQ(std::get<bool>(mainPage().call("Phone_IsConnect").value), false);
}

TEST_F(PhoneBoxInTheHost, PhoneEventsReachTheMainPagesCallbackOnceItIsRegistered) {
    startWithBox();
    // The host's copy of the box state follows the event, but with no callback registered no
    // script runs.
    box.lineEvent(0x19, 2);
    loop.advance(300);
    EXPECT_TRUE(scriptTexts().empty());
    EXPECT_EQ(app->PhoneBox().boxState().CurrentLine, 2);

    reg(mainPage(), "getPhoneState", "phoneState");
    box.incomingCall(1, 5, "138*5");
    loop.advance(300);
    ASSERT_EQ(desktop.scripts.size(), 1u);
    // The incoming call becomes one script with the number quoted, sent to the main window.
    EXPECT_EQ(desktop.scripts[0].text, "phoneState(1,1,5,\"138*5\");");
    EXPECT_EQ(desktop.scripts[0].window, main().Model().id);

    // A main page of another origin gets nothing registered by the first one.
    mainPage().origin = "http://127.0.0.9:80";
    box.incomingCall(1, 6, "139*6");
    loop.advance(300);
    EXPECT_EQ(desktop.scripts.size(), 1u);
}

TEST_F(PhoneBoxInTheHost, TheAreaCodeIsWrittenToTheSettingsFile) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("halvane-phone-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    startWithBox(folder);
    ASSERT_TRUE(mainPage().call("Phone_SetAreaCode", {std::string("0571")}).ok());
    std::ifstream in(folder / "config.ini");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("AREACODE=0571"), std::string::npos);
    ASSERT_EQ(desktop.boxes.calls().size(), 1u);
    // Success is reported in a message box on the main window.
    EXPECT_EQ(desktop.boxes.calls()[0].text, "设置成功!");
    EXPECT_EQ(desktop.boxes.calls()[0].owner.id, main().Model().id);
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace halvane::testing
