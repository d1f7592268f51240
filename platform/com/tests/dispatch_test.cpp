/*
 * Tests the IDispatch machinery behind Sample: name lookup, argument order and coercion, named
 * arguments, properties, by-reference write-back, errors reported through EXCEPINFO and the
 * thread's error info, thread checks, QueryInterface, and the order of a type description. Call
 * and invokeNamed build DISPPARAMS with the arguments last-first in rgvarg. Members are reached by
 * the DISPIDs of Sample's description, such as 0xC9 for Add and 0xCB for title.
 */
#include <gtest/gtest.h>

#include <thread>
#include <utility>
#include <vector>

#include "platform/com/tests/sample_interface.h"

namespace com {
namespace {

using testing::ISample;
using testing::Sample;

// Arguments in the order a caller writes them; DISPPARAMS gets them reversed.
struct Call {
    std::vector<Variant> args;
    bool put = false;

    HRESULT invoke(IDispatch* d, DISPID id, uint16_t flags, Variant* result = nullptr, EXCEPINFO* ex = nullptr,
                   uint32_t* argErr = nullptr) {
        // For args {40, "2"}, rgvarg receives {"2", 40}. A put adds the single named argument
        // DISPID_PROPERTYPUT, without which a property put is refused with DISP_E_PARAMNOTFOUND.
        std::vector<VARIANT> reversed(args.rbegin(), args.rend());
        DISPID named = DISPID_PROPERTYPUT;
        DISPPARAMS p{reversed.data(), put ? &named : nullptr, static_cast<uint32_t>(reversed.size()), put ? 1u : 0u};
        HRESULT h = d->Invoke(id, GUID_NULL, 0, flags, &p, result, ex, argErr);
        // Members may have written through by-reference arguments.
        for (size_t i = 0; i < args.size(); ++i) static_cast<VARIANT&>(args[args.size() - 1 - i]) = reversed[i];
        return h;
    }
};

DISPID idOf(IDispatch* d, const char16_t* name) {
    DISPID id = 12345;
    const OLECHAR* names[] = {name};
    EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK) << "name lookup";
    return id;
}

class DispatchTest : public ::testing::Test {
protected:
    // disp borrows the pointer that obj owns, so it stays valid for the whole test.
    ComPtr<Sample> obj = Sample::create();
    IDispatch* disp = obj.get();
};

TEST_F(DispatchTest, NamesResolveInAnyCaseAndUnknownNamesFail) {
    for (const char16_t* name : {u"Add", u"add", u"ADD", u"aDd"}) EXPECT_EQ(idOf(disp, name), 0xC9);
    EXPECT_EQ(idOf(disp, u"title"), 0xCB);

    DISPID ids[3] = {0, 0, 0};
    const OLECHAR* unknown[] = {u"Subtract"};
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
    // A failed name still gets DISPID_UNKNOWN written into its slot.
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);

    // After the member name, the names are its parameters, numbered from 0, so "b" is 1. One
    // unknown name fails the call, but the ids already found are kept.
    const OLECHAR* withParams[] = {u"add", u"b", u"Nope"};
    EXPECT_EQ(disp->GetIDsOfNames(GUID_NULL, withParams, 3, 0, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], 0xC9);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(ids[2], DISPID_UNKNOWN);
}

// "2" is coerced to the declared integer, so 40 + 2 = 42. Concat turns 2.5 into text, METHOD |
// PROPERTYGET is accepted together, and narrow receives true as -1.
TEST_F(DispatchTest, MethodsTakeReversedArgumentsCoercedToDeclaredTypes) {
    Variant result;
    Call add{{Variant(int32_t(40)), Variant("2")}};
    ASSERT_EQ(add.invoke(disp, idOf(disp, u"add"), DISPATCH_METHOD, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 42);

    Call concat{{Variant("前"), Variant(2.5)}};
    ASSERT_EQ(concat.invoke(disp, 0xCA, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &result), S_OK);
    ASSERT_EQ(result.vt, VT_BSTR);
    EXPECT_EQ(bstrToUtf8(result.bstrVal), "前2.5");

    Call narrow{{Variant(true), Variant(int32_t(-3))}};
    ASSERT_EQ(narrow.invoke(disp, 0xCD, DISPATCH_METHOD), S_OK);
    EXPECT_EQ(obj->narrow, -1);
    EXPECT_EQ(obj->narrowCount, -3);

    // No result wanted: the retval is dropped without a leak.
    EXPECT_EQ(concat.invoke(disp, 0xCA, DISPATCH_METHOD), S_OK);
}

TEST_F(DispatchTest, CallErrorsCarryTheirCodes) {
    struct Case {
        const char* what;
        DISPID id;
        uint16_t flags;
        Call call;
        HRESULT expected;
        uint32_t argErr;
    };
    std::vector<Case> cases;
    // argErr starts at 99, so 99 means the call left it unwritten. Only errors tied to one
    // argument set it.
    cases.push_back({"too few", 0xC9, DISPATCH_METHOD, {{Variant(int32_t(1))}}, DISP_E_BADPARAMCOUNT, 99});
    cases.push_back({"too many", 0xC9, DISPATCH_METHOD, {{Variant(1), Variant(2), Variant(3)}}, DISP_E_BADPARAMCOUNT, 99});
    cases.push_back({"no member", 0x999, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND, 99});
    cases.push_back({"get of a method only", 0xC9, DISPATCH_PROPERTYGET, {{Variant(1), Variant(2)}},
                     DISP_E_MEMBERNOTFOUND, 99});
    // 0xD3 can be read but has no put, so the put is answered DISP_E_MEMBERNOTFOUND.
    cases.push_back({"put of a read-only", 0xD3, DISPATCH_PROPERTYPUT, {{Variant(1)}, true}, DISP_E_MEMBERNOTFOUND, 99});
    cases.push_back({"put without its named argument", 0xCB, DISPATCH_PROPERTYPUT, {{Variant("x")}},
                     DISP_E_PARAMNOTFOUND, 99});
    // A method has no parameter with the DISPID_PROPERTYPUT id; that named argument sits at
    // rgvarg[0], hence argErr 0.
    cases.push_back({"a put's named argument to a method", 0xC9, DISPATCH_METHOD, {{Variant(1), Variant(2)}, true},
                     DISP_E_PARAMNOTFOUND, 0});
    // argErr counts in rgvarg, where the first argument is last.
    cases.push_back({"text that is no number", 0xC9, DISPATCH_METHOD, {{Variant("x"), Variant(2)}},
                     DISP_E_TYPEMISMATCH, 1});
    // Null is the last argument, so it sits at index 0; the "x" of the case before is the first of
    // two and so sits at index 1.
    cases.push_back({"null for an integer", 0xC9, DISPATCH_METHOD, {{Variant(1), Variant(Null)}},
                     DISP_E_TYPEMISMATCH, 0});
    // 200 does not fit the I1 parameter, and as the first of two arguments it is index 1.
    cases.push_back({"value too big for I1", 0xCD, DISPATCH_METHOD, {{Variant(200), Variant(1)}}, DISP_E_OVERFLOW, 1});
    for (Case& c : cases) {
        uint32_t argErr = 99;
        Variant result;
        EXPECT_EQ(c.call.invoke(disp, c.id, c.flags, &result, nullptr, &argErr), c.expected) << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
        // A failed call leaves result Empty.
        EXPECT_TRUE(result.isEmpty()) << c.what;
    }
}

// Positional arguments first, then named ones in any order, as a caller that names its
// parameters builds the call; rgvarg holds the named ones first, the positional last-first.
HRESULT invokeNamed(IDispatch* d, DISPID id, std::vector<Variant> positional,
                    std::vector<std::pair<DISPID, Variant>> named, Variant* result, uint32_t* argErr) {
    // Positional {7} with named {{1, 9}} gives rgvarg {9, 7} and rgdispidNamedArgs {1}, pairing
    // index 0 with parameter 1.
    std::vector<VARIANT> rgvarg;
    std::vector<DISPID> ids;
    for (auto& [name, value] : named) {
        ids.push_back(name);
        rgvarg.push_back(value);
    }
    rgvarg.insert(rgvarg.end(), positional.rbegin(), positional.rend());
    DISPPARAMS p{rgvarg.data(), ids.data(), static_cast<uint32_t>(rgvarg.size()), static_cast<uint32_t>(ids.size())};
    return d->Invoke(id, GUID_NULL, 0, DISPATCH_METHOD, &p, result, nullptr, argErr);
}

TEST_F(DispatchTest, NamedArgumentsGoToTheParametersTheirIdsName) {
    DISPID ids[3] = {};
    const OLECHAR* names[] = {u"concat", u"b", u"a"};
    ASSERT_EQ(disp->GetIDsOfNames(GUID_NULL, names, 3, 0, ids), S_OK);
    Variant result;
    // The names after "concat" resolve to parameter ids, so each text goes to its named parameter
    // whatever its place in the call, and a comes first in the result.
    ASSERT_EQ(invokeNamed(disp, ids[0], {}, {{ids[1], Variant("后")}, {ids[2], Variant("前")}}, &result, nullptr), S_OK);
    EXPECT_EQ(bstrToUtf8(result.bstrVal), "前后");
    ASSERT_EQ(invokeNamed(disp, 0xCD, {Variant(int32_t(7))}, {{1, Variant(int32_t(9))}}, nullptr, nullptr), S_OK);
    EXPECT_EQ(obj->narrow, 7);
    EXPECT_EQ(obj->narrowCount, 9);

    struct Case {
        const char* what;
        std::vector<Variant> positional;
        std::vector<std::pair<DISPID, Variant>> named;
        HRESULT expected;
        uint32_t argErr;
    };
    // argErr points at the offending named argument in rgvarg, index 1 for the second one. Id 2 is
    // Add's third name, its result, which cannot be passed. A parameter given both by position and
    // by name has its named copy at index 0. A missing required parameter belongs to no single
    // argument, so argErr stays 99.
    const Case cases[] = {
        {"unknown id", {}, {{0, Variant(1)}, {5, Variant(2)}}, DISP_E_PARAMNOTFOUND, 1},
        {"the result's id", {}, {{0, Variant(1)}, {2, Variant(2)}}, DISP_E_PARAMNOTFOUND, 1},
        {"one parameter twice", {}, {{1, Variant(1)}, {1, Variant(2)}}, DISP_E_PARAMNOTFOUND, 1},
        {"named and also given by position", {Variant(1)}, {{0, Variant(2)}}, DISP_E_PARAMNOTFOUND, 0},
        {"a required parameter left out", {}, {{1, Variant(2)}}, DISP_E_PARAMNOTOPTIONAL, 99},
    };
    for (const Case& c : cases) {
        uint32_t argErr = 99;
        Variant out;
        EXPECT_EQ(invokeNamed(disp, 0xC9, c.positional, c.named, &out, &argErr), c.expected) << c.what;
        EXPECT_EQ(argErr, c.argErr) << c.what;
        EXPECT_TRUE(out.isEmpty()) << c.what;
    }
}

TEST_F(DispatchTest, PropertiesReadAndWrite) {
    Variant value;
    ASSERT_EQ(Call{}.invoke(disp, 0xCB, DISPATCH_PROPERTYGET, &value), S_OK);
    EXPECT_EQ(bstrToUtf8(value.bstrVal), "untitled");

    ASSERT_EQ((Call{{Variant("标题")}, true}.invoke(disp, 0xCB, DISPATCH_PROPERTYPUT)), S_OK);
    EXPECT_EQ(obj->title.toUtf8(), "标题");

    // Any non-zero number is true, so 5 put into the boolean property becomes VARIANT_TRUE.
    ASSERT_EQ((Call{{Variant(int32_t(5))}, true}.invoke(disp, 0xCC, DISPATCH_PROPERTYPUT)), S_OK);
    EXPECT_EQ(obj->enabled, VARIANT_TRUE);
    ASSERT_EQ(Call{}.invoke(disp, 0xCC, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BOOL);
    EXPECT_EQ(value.boolVal, VARIANT_TRUE);

    ASSERT_EQ(Call{}.invoke(disp, 0xD3, DISPATCH_PROPERTYGET, &value), S_OK);
    EXPECT_EQ(value.lVal, 42);
}

TEST_F(DispatchTest, ByReferenceArgumentsAreWrittenThrough) {
    // VARIANT*: the member replaces the caller's variant.
    Variant item(int32_t(1));
    Variant ref;
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &item;
    ASSERT_EQ(Call{{ref}}.invoke(disp, 0xCE, DISPATCH_METHOD), S_OK);
    ASSERT_EQ(item.vt, VT_BSTR);
    EXPECT_EQ(bstrToUtf8(item.bstrVal), "swapped");
    ref.vt = VT_EMPTY;  // borrowed pointer, not owned

    // short*: a matching reference is written, a variant holding a short too, a plain value
    // is worked on as a copy, another reference type is refused.
    int16_t key = 'a';
    Variant keyRef;
    keyRef.vt = VT_I2 | VT_BYREF;
    keyRef.piVal = &key;
    ASSERT_EQ(Call{{keyRef}}.invoke(disp, 0xCF, DISPATCH_METHOD), S_OK);
    // The member increments the short it is given, so 'a' becomes 'b', and below 7 becomes 8.
    EXPECT_EQ(key, 'b');
    keyRef.vt = VT_EMPTY;

    Variant held(int16_t(7));
    Variant heldRef;
    heldRef.vt = VT_VARIANT | VT_BYREF;
    heldRef.pvarVal = &held;
    ASSERT_EQ(Call{{heldRef}}.invoke(disp, 0xCF, DISPATCH_METHOD), S_OK);
    EXPECT_EQ(held.iVal, 8);
    heldRef.vt = VT_EMPTY;

    EXPECT_EQ(Call{{Variant("5")}}.invoke(disp, 0xCF, DISPATCH_METHOD), S_OK);

    int32_t wide = 1;
    Variant wrongRef;
    wrongRef.vt = VT_I4 | VT_BYREF;
    wrongRef.plVal = &wide;
    // A reference must match the declared short exactly; an int reference is refused, not
    // converted.
    EXPECT_EQ(Call{{wrongRef}}.invoke(disp, 0xCF, DISPATCH_METHOD), DISP_E_TYPEMISMATCH);
    wrongRef.vt = VT_EMPTY;
}

TEST_F(DispatchTest, VariantParametersTakeValuesUnconverted) {
    Variant result;
    // A VARIANT parameter takes Null as it is, where an integer parameter fails on it, and an
    // object comes back as the same IDispatch pointer.
    ASSERT_EQ(Call{{Variant(Null)}}.invoke(disp, 0xD0, DISPATCH_METHOD, &result), S_OK);
    EXPECT_EQ(result.vt, VT_NULL);
    ASSERT_EQ(Call{{Variant(static_cast<IDispatch*>(obj.get()))}}.invoke(disp, 0xD0, DISPATCH_METHOD, &result), S_OK);
    EXPECT_EQ(result.vt, VT_DISPATCH);
    EXPECT_EQ(result.pdispVal, disp);
}

TEST_F(DispatchTest, FailuresBecomeExceptionsWithTheThreadsErrorInfo) {
    EXCEPINFO ex;
    Variant result;
    // EXCEPINFO is filled from the error info that the member set on the thread: code,
    // description, source "Sample" and help context 7. The info is taken, so GetErrorInfo then
    // finds none.
    ASSERT_EQ(Call{{Variant("文件不存在")}}.invoke(disp, 0xD1, DISPATCH_METHOD, &result, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, E_INVALIDARG);
    EXPECT_EQ(bstrToUtf8(ex.bstrDescription), "文件不存在");
    EXPECT_EQ(bstrToUtf8(ex.bstrSource), "Sample");
    EXPECT_EQ(ex.dwHelpContext, 7u);
    clearExcepInfo(&ex);
    IErrorInfo* left = nullptr;
    EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE) << "EXCEPINFO took the error info";

    // A bare failure code gets the system's text.
    ASSERT_EQ(Call{}.invoke(disp, 0xD2, DISPATCH_METHOD, &result, &ex), DISP_E_EXCEPTION);
    EXPECT_EQ(ex.scode, E_UNEXPECTED);
    EXPECT_EQ(bstrToUtf8(ex.bstrDescription), "灾难性故障");
    clearExcepInfo(&ex);

    // Without EXCEPINFO the member's own code comes back, and the error info stays for the caller.
    EXPECT_EQ(Call{{Variant("x")}}.invoke(disp, 0xD1, DISPATCH_METHOD), E_INVALIDARG);
    // ISupportErrorInfo answers S_OK for ISample, and the error info's GUID is ISample's iid,
    // tying the info to this interface.
    auto support = ComPtr<IUnknown>(disp).as<ISupportErrorInfo>();
    ASSERT_TRUE(support);
    EXPECT_EQ(support->InterfaceSupportsErrorInfo(ISample::kIid), S_OK);
    ASSERT_EQ(GetErrorInfo(0, &left), S_OK);
    // adopt takes the reference GetErrorInfo returned, so it is released when info goes out of
    // scope.
    auto info = ComPtr<IErrorInfo>::adopt(left);
    Bstr description;
    info->GetDescription(description.out());
    EXPECT_EQ(description.toUtf8(), "x");
    GUID iid;
    info->GetGUID(&iid);
    EXPECT_EQ(iid, ISample::kIid);
}

TEST_F(DispatchTest, CallsFromAnotherThreadAreRefused) {
    HRESULT fromWorker = S_OK, namesFromWorker = S_OK;
    std::thread worker([&] {
        Variant result;
        fromWorker = Call{{Variant(1), Variant(2)}}.invoke(disp, 0xC9, DISPATCH_METHOD, &result);
        DISPID id;
        const OLECHAR* names[] = {u"Add"};
        namesFromWorker = disp->GetIDsOfNames(GUID_NULL, names, 1, 0, &id);
    });
    // Joining before the results are read makes the worker's writes visible here. Both Invoke and
    // GetIDsOfNames check the calling thread.
    worker.join();
    EXPECT_EQ(fromWorker, RPC_E_WRONG_THREAD);
    EXPECT_EQ(namesFromWorker, RPC_E_WRONG_THREAD);
}

// Every interface queried from the object leads back to one IUnknown. IErrorInfo is not
// implemented, so it gives an empty pointer.
TEST_F(DispatchTest, QueryInterfaceFollowsTheInterfaceChain) {
    ComPtr<IUnknown> unknown(obj->unknown());
    EXPECT_TRUE(unknown.as<IDispatch>());
    EXPECT_EQ(unknown.as<IDispatch>().get(), static_cast<IDispatch*>(obj.get()));
    EXPECT_TRUE(unknown.as<ISample>());
    EXPECT_EQ(unknown.as<ISample>().as<IUnknown>().get(), unknown.get()) << "one identity";
    EXPECT_FALSE(unknown.as<IErrorInfo>());
}

// firstMisplacedMember gives -1 when every entry sits in its v-table slot and otherwise the index
// of the first that does not. With Concat listed before Add, entry 0 is already wrong.
TEST(TypeDescription, TableOrderMatchesTheVTable) {
    EXPECT_EQ(firstMisplacedMember(testing::kSampleDesc), -1);
    static constexpr MemberDesc swapped[] = {
        method<&ISample::Concat>(0xCA, "Concat", "A,B,Joined", {.retval = true}),
        method<&ISample::Add>(0xC9, "Add", "A,B,Sum", {.retval = true}),
    };
    static constexpr InterfaceDesc wrong{"ISample", ISample::kIid, swapped};
    EXPECT_EQ(firstMisplacedMember(wrong), 0);
}

}  // namespace
}  // namespace com
