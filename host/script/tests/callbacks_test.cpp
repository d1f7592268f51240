/*
 * Checks the exact script text each *Call function builds, and how a CallBacks table matches,
 * ignores and clears registrations for main and child windows.
 */
#include "host/script/callbacks.h"

#include <gtest/gtest.h>

namespace halvane {
namespace {

TEST(CallBackTexts, EachEventBuildsItsCall) {
    TCALLBACK tray;
    tray.CallBackFunction = "tc";
    tray.nType = 1, tray.nId = -2, tray.nParam1 = 3, tray.nParam2 = 0, tray.nParam3 = -40;
    // A quote, a backslash and a newline must each come out escaped inside their literal.
    tray.sParam4 = "a\"b", tray.sParam5 = "C:\\temp", tray.sParam6 = "line\nbreak";
    // In the second DropFilesCall case, a text that closes its quote and adds a statement still
    // arrives as one string literal. The PhoneStateCall case shows U+2028 written as an escape.
    const std::pair<std::string, std::string> cases[] = {
        {RightButtonCall("rb", 10, -5, "grid"), "rb(10,-5,\"grid\");"},
        {TrayIconClickCall(tray), "tc(1,-2,3,0,-40,\"a\\\"b\",\"C:\\\\temp\",\"line\\nbreak\");"},
        {FormCloseQueryCall("q", true), "q(1);"},
        {FormCloseQueryCall("q", false), "q(0);"},
        {FormCloseCall("bye"), "bye();"},
        {DropFilesCall("drop", "C:\\a\\b.txt", "box"), "drop(\"C:\\\\a\\\\b.txt\",\"box\");"},
        {DropFilesCall("drop", "a\");alert(1);//", ""), "drop(\"a\\\");alert(1);//\",\"\");"},
        {PhoneStateCall("ps", 3, -1, 0, "13800\u2028"), "ps(3,-1,0,\"13800\\u2028\");"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
}

TEST(CallBackTable, RegistrationMatchesNamedEntriesInAnyCase) {
    CallBacks main = CallBacks::forMainWindow();
    main.Register("onrightbutton", "rb", "javascript");
    EXPECT_EQ(main[kOnRightButton].CallBackFunction, "rb");
    EXPECT_EQ(main[kOnRightButton].ScriptType, "javascript");
    main.Register("GETPHONESTATE", "ps", "");
    EXPECT_EQ(main[kGetPhoneState].CallBackFunction, "ps");

    CallBacks child = CallBacks::forChildWindow();
    // A child has no names at kGetPhoneState or kOnTrayIconClick, and the empty event matches
    // nothing, so none of these three calls stores a function.
    child.Register("getPhoneState", "ps", "javascript");
    child.Register("OnTrayIconClick", "tc", "javascript");
    child.Register("", "empty", "javascript");
    for (size_t i = 0; i < 6; ++i) EXPECT_TRUE(child[i].CallBackFunction.empty()) << i;
    child.Register("OnDropFiles", "drop", "JScript");
    EXPECT_EQ(child[kOnDropFiles].CallBackFunction, "drop");

    main.Register("OnFormClose", "bye", "javascript");
    // Clearing ignores letter case too, and only the one matching entry is cleared.
    main.Clear("ONFORMCLOSE");
    EXPECT_TRUE(main[kOnFormClose].CallBackFunction.empty());
    EXPECT_EQ(main[kOnRightButton].CallBackFunction, "rb");
    // An empty event clears all functions but keeps every event name, so the table can be
    // registered again.
    main.Clear("");
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_TRUE(main[i].CallBackFunction.empty()) << i;
        EXPECT_FALSE(main[i].CallBackEvent.empty()) << i;
    }
}

}  // namespace
}  // namespace halvane
