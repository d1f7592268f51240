/*
 * Tests the script object's member table and its late-bound calls by driving GetIDsOfNames and
 * Invoke directly with VARIANT arguments, while a RecordingServices fake logs each service the
 * object reaches together with the window index it carries. The `call` fixture creates a new
 * object for each call, resolves the name, reverses the arguments into DISPPARAMS order and
 * unpacks DISP_E_EXCEPTION into the HRESULT and description a caller sees. The cases check name
 * and parameter resolution, argument checks that run before any body, how window, document, data
 * and recording outcomes reach the caller, and that each object keeps its own window index.
 */
#include "host/external/my_external.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "host/external/tests/stub_services.h"
#include "platform/com/dispatch_invoker.h"

namespace halvane {
namespace {

// The fixed program path and screen size give known results, and each callback, event, drag and
// script call is logged with its window index.
class RecordingServices : public testing::StubServices {
public:
    std::string applicationPagePath() const override { return "Z:\\opt\\halvane\\"; }
    platform::ui::ScreenSize screenSize() const override { return {1280, 800}; }
    void regCallBack(int32_t formIdx, std::string_view event, std::string_view fn, std::string_view lang) override {
        log.push_back("reg " + std::to_string(formIdx) + " " + std::string(event) + " " + std::string(fn) + " " +
                      std::string(lang));
    }
    void clearRegEvent(int32_t formIdx, std::string_view event) override {
        log.push_back("clear " + std::to_string(formIdx) + " " + std::string(event));
    }
    void setDragFile(int32_t formIdx, int32_t on) override {
        log.push_back("drag " + std::to_string(formIdx) + " " + std::to_string(on));
    }
    // Logs first and then throws, so a test can see that the call was made even though the page's
    // failure is not returned.
    void execScript(int32_t formIdx, std::string_view text, std::string_view) override {
        log.push_back("exec " + std::to_string(formIdx) + " " + std::string(text));
        throw std::runtime_error("page failed");
    }
};

// Used so the uniqueness check on member names ignores letter case, matching how names are looked
// up.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

TEST(MyExternalTable, DispidsNamesAndParametersFollowTheLibrary) {
    ASSERT_EQ(std::size(kMyExternalMembers), 81u);
    std::set<com::DISPID> ids;
    std::set<std::string> names;
    for (const com::MemberDesc& m : kMyExternalMembers) {
        ids.insert(m.dispid);
        names.insert(lower(m.name));
        EXPECT_LE(m.inputCount(), m.paramCount);
    }
    // 81 distinct ids from 0xC9 to 0x119 (0x119 - 0xC9 = 80) means the range is filled without
    // gaps.
    EXPECT_EQ(ids.size(), 81u);
    EXPECT_EQ(*ids.begin(), 0xC9);
    EXPECT_EQ(*ids.rbegin(), 0x119);
    EXPECT_EQ(names.size(), 81u);
    EXPECT_EQ(com::firstMisplacedMember(kMyExternalDesc), -1);

    // Table order is not dispid order: entries 16 to 20 carry ids out of sequence and entries 59
    // and 60 are swapped. The vtable slot still follows the table index plus the seven IUnknown
    // and IDispatch slots, so selectSql at index 19 gets slot 26.
    const com::DISPID swapped[] = {0xDA, 0xDC, 0xDD, 0xD9, 0xDB};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(kMyExternalMembers[16 + i].dispid, swapped[i]) << i;
    EXPECT_EQ(kMyExternalMembers[59].dispid, 0x105);
    EXPECT_EQ(kMyExternalMembers[60].dispid, 0x104);
    EXPECT_EQ(kMyExternalMembers[19].name, "DataHelper_selectSql");
    EXPECT_EQ(kMyExternalMembers[19].vtableSlot(), 7 + 19);

    const com::MemberDesc& size = kMyExternalMembers[3];
    EXPECT_EQ(size.name, "GetScreenSize");
    // GetScreenSize takes its one argument as an in/out VARIANT by reference, and that argument is
    // where the size is written.
    EXPECT_EQ(size.paramFlags(0), com::PARAMFLAG_FIN | com::PARAMFLAG_FOUT);
    EXPECT_EQ(size.paramTypes[0], com::VT_BYREF | com::VT_VARIANT);
    const com::MemberDesc& box = kMyExternalMembers[0];
    // Member 0 has five inputs plus a sixth out/retval parameter, so its inputCount stays below
    // its paramCount.
    EXPECT_EQ(box.inputCount(), 5);
    EXPECT_EQ(box.paramTypes[2], com::VT_I1);
    EXPECT_EQ(box.paramFlags(5), com::PARAMFLAG_FOUT | com::PARAMFLAG_FRETVAL);
    EXPECT_EQ(kMyExternalDesc.typeFlags, 0x1140);
}

struct CallResult {
    HRESULT code;
    com::Variant value;
    std::string description;
};

class MyExternalCall : public ::testing::Test {
protected:
    // A new object is created for each call, so no state carries over between calls; formIdx
    // defaults to 3, which is why logged lines read "reg 3 …".
    CallResult call(std::u16string_view name, std::vector<com::Variant> args, int32_t formIdx = 3) {
        auto object = TMyExternal::create(services, formIdx);
        std::u16string wide(name);
        const com::OLECHAR* names[] = {wide.c_str()};
        com::DISPID id = 0;
        CallResult r{object->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), {}, {}};
        if (com::FAILED(r.code)) return r;
        // DISPPARAMS holds positional arguments last-first, so the list written in call order is
        // reversed here.
        std::reverse(args.begin(), args.end());
        com::DISPPARAMS params{args.data(), nullptr, static_cast<uint32_t>(args.size()), 0};
        com::EXCEPINFO info;
        r.code = object->Invoke(id, com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, &r.value, &info, nullptr);
        // Only DISP_E_EXCEPTION fills EXCEPINFO; its scode replaces the code so tests compare
        // against the underlying HRESULT and its text.
        if (r.code == com::DISP_E_EXCEPTION) {
            r.code = info.scode;
            r.description = com::bstrToUtf8(info.bstrDescription);
        }
        // Frees whatever strings EXCEPINFO holds, whether or not Invoke filled it.
        com::clearExcepInfo(&info);
        return r;
    }
    RecordingServices services;
};

TEST_F(MyExternalCall, NamesResolveInAnyCaseAndReachTheirMethod) {
    auto object = TMyExternal::create(services, -1);
    const com::OLECHAR* names[] = {u"datahelper_SELECTSQL"};
    com::DISPID id = 0;
    ASSERT_EQ(object->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id), com::S_OK);
    // A mixed-case spelling resolves to the same id as the table's spelling.
    EXPECT_EQ(id, 0xD9);

    CallResult idx = call(u"getformidx", {}, 7);
    ASSERT_EQ(idx.code, com::S_OK);
    EXPECT_EQ(idx.value.vt, com::VT_I4);
    EXPECT_EQ(idx.value.lVal, 7);

    CallResult path = call(u"ApplicationPath", {});
    EXPECT_EQ(com::bstrToUtf8(path.value.bstrVal), "Z:\\opt\\halvane\\");

    CallResult reg = call(u"RegCallBack", {com::Variant("onRightButton"), com::Variant("rb"), com::Variant("javascript")});
    EXPECT_EQ(reg.code, com::S_OK);
    EXPECT_TRUE(reg.value.isEmpty());
    // The string "1" is accepted where a number is expected and is logged as "drag 3 1".
    EXPECT_EQ(call(u"SetDragFile", {com::Variant("1")}).code, com::S_OK);
    // An empty event name still reaches the service, which is why its logged line ends in a space.
    EXPECT_EQ(call(u"FormClearRegEvent", {com::Variant("")}).code, com::S_OK);
    // The page's failure is swallowed.
    EXPECT_EQ(call(u"ExecScript", {com::Variant(-1), com::Variant("f();"), com::Variant("javascript")}).code, com::S_OK);
    // ExecScript logs the -1 from its own argument, not the object's window index 3.
    EXPECT_EQ(services.log, (std::vector<std::string>{"reg 3 onRightButton rb javascript", "drag 3 1", "clear 3 ",
                                                      "exec -1 f();"}));
}

// A caller that names its arguments: ids from GetIDsOfNames, values in any order.
TEST_F(MyExternalCall, NamedArgumentsReachTheirParameters) {
    auto object = TMyExternal::create(services, 3);
    // The names after the first are RegCallBack's parameter names; they resolve to parameter ids
    // in the same order as given.
    const com::OLECHAR* names[] = {u"RegCallBack", u"scripttype", u"CallBackFunction", u"CallBackEvent"};
    com::DISPID ids[4] = {};
    ASSERT_EQ(object->GetIDsOfNames(com::GUID_NULL, names, 4, 0, ids), com::S_OK);
    EXPECT_EQ(ids[0], 0xD5);
    std::vector<com::Variant> args{com::Variant("javascript"), com::Variant("rb"), com::Variant("onRightButton")};
    // All three arguments are named (cNamedArgs is 3), and each value pairs with the id at the
    // same index. The values are given in script type, function, event order, yet the log shows
    // event, function, type, so the binding follows the ids and not the positions.
    com::DISPPARAMS params{args.data(), ids + 1, 3, 3};
    com::Variant result;
    ASSERT_EQ(object->Invoke(ids[0], com::GUID_NULL, 0, com::DISPATCH_METHOD, &params, &result, nullptr, nullptr),
              com::S_OK);
    EXPECT_EQ(services.log, (std::vector<std::string>{"reg 3 onRightButton rb javascript"}));
}

TEST_F(MyExternalCall, WrongCountsAndValuesFailWithoutReachingTheBody) {
    // GetFormIdx takes no arguments, so a single extra argument is rejected.
    EXPECT_EQ(call(u"GetFormIdx", {com::Variant(1)}).code, com::DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(call(u"SetDragFile", {}).code, com::DISP_E_BADPARAMCOUNT);
    // "x" cannot become a number, unlike the "1" that succeeded earlier.
    EXPECT_EQ(call(u"SetDragFile", {com::Variant("x")}).code, com::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(call(u"NoSuchMethod", {}).code, com::DISP_E_UNKNOWNNAME);
    // None of the rejected calls reached a service.
    EXPECT_TRUE(services.log.empty());
}

TEST_F(MyExternalCall, WindowMembersReachTheirServiceForTheCallingWindow) {
    using V = com::Variant;
    services.childResult = V("done");
    struct Case {
        std::u16string name;
        std::vector<V> args;
        HRESULT code;
        std::string logged;  // "" when the service is not reached
    };
    const Case cases[] = {
        {u"ShowMessageBox", {V("t"), V("c"), V(4), V(2), V(1)}, com::S_OK, "box 3 t|c 4,2,1"},
        {u"NewChildForm",
         {V("id"), V("cap"), V("a.htm"), V(1), V(2), V(300), V(200), V(0), V(1), V(0), V(0), V(1), V(1), V(0), V(0)},
         com::S_OK, "child 3 id a.htm mode 1"},
        {u"CloseChildForm", {}, com::S_OK, "close 3"},
        {u"SetFormPosition", {V(0), V(5), V(300), V(200)}, com::S_OK, "position 3 0,5,300,200"},
        {u"SetFormResult", {V(7)}, com::S_OK, "result 3 vt 3"},
        {u"SetFormCloseQueryText", {V("sure?")}, com::S_OK, "query 3 sure?"},
        {u"FlashWindow", {}, com::S_OK, "flash 3"},
        {u"SetFormSkin", {V("blue.skn")}, com::S_OK, "skin blue.skn"},
        {u"SetFormSkin", {V("../x/y")}, com::E_INVALIDARG, "skin ../x/y"},
        {u"SetApplication", {V("T"), V(1), V(0), V(1)}, com::S_OK, "application T 101"},
        {u"RegCBTimer", {V(-1), V(4), V(5), V("ee_remindmessage")}, com::S_OK, "timer -1 4 5 ee_remindmessage"},
        {u"ShowBalloonHint", {V("a"), V("b"), V("c"), V(5), V(0), V(0)}, com::S_OK, "hint a|b|c 5"},
        {u"FlashTrayIcon",
         {V(2), V(int16_t{1}), V(int16_t{-1}), V(int16_t{-2}), V(1), V(2), V(3), V("4"), V("5"), V("6")},
         com::S_OK, "tray on 2 -1 -2 6"},
        {u"OpenIE", {V("www.example.com")}, com::S_OK, "open www.example.com"},
    };
    // The log is cleared before each case, so each case expects exactly one logged line from the
    // window index 3 that `call` passes.
    for (const Case& c : cases) {
        services.log.clear();
        // A skin path containing "../" still reaches the service, but the call then fails with
        // E_INVALIDARG.
        CallResult r = call(c.name, c.args);
        EXPECT_EQ(r.code, c.code) << r.description;
        EXPECT_EQ(services.log, std::vector<std::string>{c.logged});
        // The 6 and the "done" come from the stub services and are passed back to the caller
        // unchanged.
        if (c.name == u"ShowMessageBox") EXPECT_EQ(r.value.lVal, 6);
        if (c.name == u"NewChildForm") EXPECT_EQ(com::bstrToUtf8(r.value.bstrVal), "done");
    }
}

TEST_F(MyExternalCall, DocumentFailuresLeaveEmptyAndAreSwallowed) {
    // Index 9 yields an empty value and index 2 yields null, and both return S_OK instead of
    // failing.
    CallResult gone = call(u"GetDocumentObject", {com::Variant(9)});
    EXPECT_EQ(gone.code, com::S_OK);
    EXPECT_TRUE(gone.value.isEmpty());
    CallResult empty = call(u"GetDocumentObject", {com::Variant(2)});
    EXPECT_TRUE(empty.value.isNull());
}

TEST_F(MyExternalCall, DataFailuresReachThePageAsTheRulesSay) {
    // No database: execSql and Dispose fail with the system's text, the queries answer values.
    CallResult exec = call(u"execSql", {com::Variant("delete from T_USER")});
    EXPECT_EQ(exec.code, com::E_UNEXPECTED);
    EXPECT_EQ(exec.description, com::describeHResult(com::E_UNEXPECTED));
    EXPECT_TRUE(exec.value.isEmpty());
    EXPECT_EQ(call(u"DataHelper_Dispose", {com::Variant(5)}).code, com::E_UNEXPECTED);

    // With no database, the queries answer null or an empty string with S_OK instead of failing.
    CallResult rows = call(u"DataHelper_selectSql", {com::Variant("select 1"), com::Variant("")});
    EXPECT_EQ(rows.code, com::S_OK);
    EXPECT_TRUE(rows.value.isNull());
    EXPECT_TRUE(call(u"DataHelper_getTable", {com::Variant("select 1")}).value.isNull());
    CallResult json = call(u"DataHelper_selectJson", {com::Variant("")});
    EXPECT_EQ(com::bstrToUtf8(json.value.bstrVal), "");
    CallResult text = call(u"readConnectionString", {});
    EXPECT_EQ(com::bstrToUtf8(text.value.bstrVal), "the string");
}

TEST_F(MyExternalCall, RecordingGoesBelowTheProgramFolderAndItsEndReportsTheOutcome) {
    CallResult start = call(u"Telphone_StartRecord", {com::Variant("Rec\\")});
    ASSERT_EQ(start.code, com::S_OK) << start.description;
    // The answer is a generated file name with ".MP3" appended, while the service is started with
    // the full path below the program folder and without the extension.
    EXPECT_EQ(com::bstrToUtf8(start.value.bstrVal), "06E_7DA0C0C0A0B0C000_0.MP3");
    EXPECT_EQ(services.recordingService.started,
              std::vector<std::string>{"Z:\\opt\\halvane\\Rec\\06E_7DA0C0C0A0B0C000_0"});
    CallResult end = call(u"Telphone_EndRecord", {});
    EXPECT_EQ(end.value.vt, com::VT_BOOL);
    EXPECT_EQ(end.value.boolVal, com::VARIANT_TRUE);

    // failStart makes the start fail with a description naming the sound device and no value;
    // stopResult false turns the end's answer into VARIANT_FALSE.
    services.recordingService.failStart = true;
    services.recordingService.stopResult = false;
    CallResult refused = call(u"Telphone_StartRecord", {com::Variant("Rec\\")});
    EXPECT_TRUE(com::FAILED(refused.code));
    EXPECT_NE(refused.description.find("sound device"), std::string::npos);
    EXPECT_TRUE(refused.value.isEmpty());
    EXPECT_EQ(call(u"Telphone_EndRecord", {}).value.boolVal, com::VARIANT_FALSE);
}

TEST_F(MyExternalCall, EachRequestMakesItsOwnObject) {
    auto a = TMyExternal::create(services, -1);
    auto b = TMyExternal::create(services, 4);
    // Each create call returns a distinct object that keeps the window index it was given.
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->formIdx(), -1);
    EXPECT_EQ(b->formIdx(), 4);
}

}  // namespace
}  // namespace halvane
