/*
 * Tests the digit-set check and the telephone methods that scripts reach through the automation
 * object's `IDispatch`. The fixture calls each method by name and records the fake telephone's
 * commands and the message boxes into one shared log. A further fixture replaces the fake phone
 * with a real `TelephoneBox` driving a simulated box over a fake HID device. Settings are expected
 * to report both bad characters and an unanswered box through message boxes, with the call still
 * returning S_OK.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "host/external/char_set.h"
#include "host/external/my_external.h"
#include "host/external/tests/stub_services.h"
#include "host/phonebox/telephone_box.h"
#include "host/phonebox/tests/sim/sim_box.h"
#include "platform/hid/doubles/fake_hid_system.h"
#include "platform/ui/doubles/recording_status_text.h"

namespace halvane {
namespace {

using com::HRESULT;
using V = com::Variant;

// Empty text passes the digit set. Dots, symbols, spaces, non-ASCII bytes and control bytes all
// fail.
TEST(IsInCharSet, DigitsOnlyAndTheEmptyText) {
    const struct {
        const char* text;
        bool passes;
    } cases[] = {{"", true},      {"0571", true},  {"05a1", false}, {"1.5", false}, {"*", false},
                 {"#", false},    {" ", false},    {"\xD5\xC5", false}, {"\x01", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsInCharSet(c.text, kDigitSet), c.passes);
    }
    // The dot rules, with a set that holds the dot.
    EXPECT_TRUE(IsInCharSet("1.5", "0123456789."));
    EXPECT_FALSE(IsInCharSet(".5", "0123456789."));
    EXPECT_FALSE(IsInCharSet("5.", "0123456789."));
    EXPECT_FALSE(IsInCharSet("1.2.3", "0123456789."));
    EXPECT_FALSE(IsInCharSet("00.5", "0123456789."));
}

class TelephoneMethods : public ::testing::Test {
protected:
    // Both the phone and its command layer write into the services log, so box commands and
    // message boxes appear in the order they happened.
    TelephoneMethods() {
        services.phone.lines = &services.log;
        services.phone.commands.lines = &services.log;
    }
    struct Result {
        HRESULT code;
        V value;
    };
    // Creates a fresh object with form index 0 for each call, so no state carries over between
    // calls. It resolves the method's DISPID by name and then invokes it as a method.
    Result call(std::u16string_view name, std::vector<V> args) {
        auto object = TMyExternal::create(services, 0);
        std::u16string wide(name);
        const com::OLECHAR* names[] = {wide.c_str()};
        com::DISPID id = 0;
        EXPECT_EQ(object->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), com::S_OK);
        // `DISPPARAMS` holds arguments from last to first, so the caller's natural order is
        // reversed. For example, {"9", ""} is passed as {"", "9"}.
        std::reverse(args.begin(), args.end());
        com::DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        com::EXCEPINFO info;
        Result r{0, {}};
        r.code = object->Invoke(id, com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, &r.value, &info, nullptr);
        // Frees whatever the object put into the exception info, even when the call succeeded.
        com::clearExcepInfo(&info);
        return r;
    }
    testing::StubServices services;
};

// Expected message box lines for form -1 with an empty caption. The bad-character box uses a
// different icon value (3) from the other two (4).
constexpr const char* kOk = "box -1 设置成功!| 0,4,0";
constexpr const char* kCommError = "box -1 通讯错误，设置失败!| 0,4,0";
constexpr const char* kBadChars = "box -1 参数包含非法字符，设置失败!| 0,3,0";

TEST_F(TelephoneMethods, SettingsAreCheckedSentAndTheirOutcomeShown) {
    const struct {
        const char* name;
        std::u16string_view method;
        std::vector<V> args;
        bool boxAnswers;
        std::vector<std::string> log;
    } cases[] = {
        {"area code", u"Phone_SetAreaCode", {V("0571")}, true, {"AREACODE 0571", kOk}},
        {"area code without 0", u"Phone_SetAreaCode", {V("571")}, true, {kBadChars}},
        {"area code with a letter", u"Phone_SetAreaCode", {V("05a1")}, true, {kBadChars}},
        {"empty area code", u"Phone_SetAreaCode", {V("")}, true, {kBadChars}},
        {"area code as a number", u"Phone_SetAreaCode", {V(int32_t{571})}, true, {kBadChars}},
        {"outside codes", u"Phone_SetOutCode", {V("9"), V("")}, true, {"SetOutsideLineCodes 9 []", kOk}},
        {"outside codes unanswered", u"Phone_SetOutCode", {V("9"), V()}, false, {"SetOutsideLineCodes 9 []", kCommError}},
        {"outside code *", u"Phone_SetOutCode", {V("*"), V("")}, true, {kBadChars}},
        {"store key answered", u"Phone_SetStoreKey", {V(int32_t{3}), V("123")}, true, {"SetMemoryKey 3 123"}},
        {"store key unanswered", u"Phone_SetStoreKey", {V(int32_t{3}), V("123")}, false,
         {"SetMemoryKey 3 123", kCommError}},
        {"store key letters", u"Phone_SetStoreKey", {V(int32_t{3}), V("12a")}, true, {kBadChars}},
        {"waiting text is not checked", u"Phone_SetWaitTxt", {V("欢迎 *")}, true, {"SetWaitingText BBB6D3AD202A", kOk}},
        {"waiting text unanswered", u"Phone_SetWaitTxt", {V("hi")}, false, {"SetWaitingText hi", kCommError}},
        {"phone book", u"Phone_AddTelbookRec", {V(int32_t{1}), V("Li"), V(""), V("8001"), V(""), V("")}, true,
         {"AddPhoneBookRecord 1 Li [] 8001 [] []"}},
        {"phone book in Chinese", u"Phone_AddTelbookRec", {V(int32_t{2}), V("张三"), V("公司"), V("1"), V("2"), V("")},
         true, {"AddPhoneBookRecord 2 D5C5C8FD B9ABCBBE 1 2 []"}},
        {"phone book bad first number", u"Phone_AddTelbookRec",
         {V(int32_t{1}), V("Li"), V(""), V("80a"), V(""), V("")}, true, {kBadChars}},
        {"phone book second number not checked here", u"Phone_AddTelbookRec",
         {V(int32_t{1}), V("Li"), V(""), V("8"), V("x"), V("")}, false,
         {"AddPhoneBookRecord 1 Li [] 8 x []", kCommError}},
    };
    // Each case starts from an empty log, and `result` decides whether the box answers. Every call
    // returns S_OK because failures are reported only through the message box.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.log.clear();
        services.phone.commands.result = c.boxAnswers;
        EXPECT_EQ(call(c.method, c.args).code, com::S_OK);
        EXPECT_EQ(services.log, c.log);
    }
}

// A failed write makes the HRESULT fail and leaves the log empty: neither a command nor a message
// box is recorded.
TEST_F(TelephoneMethods, ASettingThatCannotBeWrittenFailsTheCall) {
    services.phone.failWrite = true;
    EXPECT_TRUE(com::FAILED(call(u"Phone_SetAreaCode", {V("0571")}).code));
    EXPECT_TRUE(services.log.empty());
}

TEST_F(TelephoneMethods, CallsReachTheBoxWithTheirArguments) {
    services.phone.state.CurrentLine = 2;
    services.phone.state.PhoneTypeName = "E8";
    services.phone.state.BoxConnected = true;
    // Every command reports no answer, yet each call still returns S_OK and logs its command.
    services.phone.commands.result = false;  // results are not looked at
    EXPECT_EQ(call(u"Telphone_Dial", {V("13800138000")}).code, com::S_OK);
    EXPECT_EQ(call(u"Telephone_SingleDial", {V("#")}).code, com::S_OK);
    EXPECT_EQ(call(u"Telephone_PressLedBtn", {V(int32_t{2})}).code, com::S_OK);
    EXPECT_EQ(call(u"Telphone_CutLine", {}).code, com::S_OK);
    EXPECT_EQ(call(u"Telphone_ReadingRecord", {}).code, com::S_OK);
    EXPECT_EQ(call(u"Phone_ClearTelBook", {}).code, com::S_OK);
    EXPECT_EQ(services.log, (std::vector<std::string>{"Dial 255 13800138000", "PressKey #", "PressLedKey 2", "HangUp 2",
                                                      "ReadRecord [] []", "SetReadRecordMode 1", "ClearPhoneBook"}));
    EXPECT_TRUE(services.phone.state.IsReadingRecord);
    // Ending a recording ends the box's playing of one too.
    EXPECT_EQ(call(u"Telphone_EndRecord", {}).code, com::S_OK);
    EXPECT_FALSE(services.phone.state.IsReadingRecord);

    Result type = call(u"Telphone_PhoneTypeName", {});
    ASSERT_EQ(type.value.vt, com::VT_BSTR);
    EXPECT_EQ(com::bstrToUtf8(type.value.bstrVal), "E8");
    Result connected = call(u"Phone_IsConnect", {});
    ASSERT_EQ(connected.value.vt, com::VT_BOOL);
    EXPECT_NE(connected.value.boolVal, 0);
}

// Only booleans and the integers -1 and 0 act: -1 behaves like true, and 1, text or an empty
// variant send nothing. True sets the play route before music starts.
TEST_F(TelephoneMethods, MusicPlaysOnlyForTrueOrFalse) {
    const struct {
        const char* name;
        V arg;
        std::vector<std::string> log;
    } cases[] = {
        {"true", V(true), {"SetPlayRoute", "PlayMusic 1"}},
        {"false", V(false), {"PlayMusic 0"}},
        {"-1", V(int32_t{-1}), {"SetPlayRoute", "PlayMusic 1"}},
        {"0", V(int32_t{0}), {"PlayMusic 0"}},
        {"1", V(int32_t{1}), {}},
        {"text", V("x"), {}},
        {"empty", V(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.log.clear();
        EXPECT_EQ(call(u"Telphone_PlayMusic", {c.arg}).code, com::S_OK);
        EXPECT_EQ(services.log, c.log);
    }
}

// The methods over the real box objects, the simulated bridge and box.
class BoxServices final : public testing::StubServices, public TelephoneService {
public:
    BoxServices() {
        // Plugs the bridge in under the box's vendor and product IDs so the box finds it when it
        // starts.
        hid.plug({"/dev/hidraw0", BoxLink::kVendorId, BoxLink::kProductId}, bridge);
        box.Start();
        // Advances the fake loop after `Start` so the box's start-up work runs before any test
        // acts.
        loop.advance(20);
    }
    TelephoneService& telephone() override { return *this; }
    BoxCommands& boxCommands() override { return box.Commands(); }
    BoxState& boxState() override { return box.State(); }
    void setPlayRoute() override {}
    void storeAreaCode(std::string_view) override {}

    platform::hid::FakeHidSystem hid{loop};
    sim::SimBridge bridge{loop};
    sim::SimBox simBox{loop, bridge};
    platform::ui::RecordingStatusText status;
    // Page events are dropped, because these tests check the box's state and frames rather than
    // what reaches a page.
    class NoPage final : public PhoneEventSink {
        void PhoneState(int32_t, int32_t, int32_t, std::string_view) override {}
    } page;
    TelephoneBox box{loop, hid, status, page, [] { return BoxDateTime{2026, 12, 13, 9, 30}; }};
};

TEST(TelephoneMethodsEndToEnd, CuttingTheLineHangsUpTheLineOfTheLastPhoneEvent) {
    BoxServices services;
    services.simBox.lineEvent(0x19, 2);
    services.loop.advance(200);
    ASSERT_EQ(services.box.State().CurrentLine, 2);
    // Uses form index -1 and calls the interface methods directly, without going through `Invoke`.
    auto object = TMyExternal::create(services, -1);
    EXPECT_EQ(object->Telphone_CutLine(), com::S_OK);
    EXPECT_EQ(services.simBox.hangUps, (std::vector<int>{1}));
    // The last frame written to the simulated box must match these exact bytes.
    EXPECT_EQ(services.simBox.frames.back().bytes, (std::vector<uint8_t>{0xFE, 0xFE, 0x91, 0x01, 0xFF, 0xFF}));

    V connected;
    EXPECT_EQ(object->Phone_IsConnect(&connected), com::S_OK);
    EXPECT_NE(connected.boolVal, 0);
}

}  // namespace
}  // namespace halvane
