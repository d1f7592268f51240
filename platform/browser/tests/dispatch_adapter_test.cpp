/*
 * Tests the conversion between automation VARIANTs and IDispatch objects on one side and page
 * Values and page objects on the other. A single DispatchMarshaller converts scalars, dates and
 * objects in both directions and keeps a host object tied to the automation object it wraps. The
 * fixture wraps a Shelf test object as an ExternalHandler, so page calls reach its methods by name
 * with coerced arguments, and its failures come back with a code and a text. MemoryPage stands in
 * for a page object, so the tests can watch the writes and calls that arrive through IDispatch.
 */
#include "platform/browser/dispatch_adapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>

#include "platform/browser/tests/shelf_object.h"

namespace platform::browser {
namespace {

using namespace com;
using testing::Shelf;

// A page object held in memory: members, a log of writes, one method.
class MemoryPage final : public PageObject {
public:
    std::map<std::string, Value> members;
    std::vector<std::string> log;
    bool callable() const override { return false; }
    Outcome get(const std::string& n) override {
        // Each read of "describe" returns a callable stub, so the adapter sees that member as a
        // function and routes read-or-call to call().
        if (n == "describe") return Outcome::of(PageObjectPtr(std::make_shared<FunctionStub>()));
        auto it = members.find(n);
        return Outcome::of(it == members.end() ? Value(Undefined{}) : it->second);
    }
    Outcome put(const std::string& n, const Value& v) override {
        log.push_back("put " + n);
        members[n] = v;
        return Outcome::of(Undefined{});
    }
    Outcome call(const std::string& n, const std::vector<Value>& a) override {
        log.push_back("call " + n);
        // Any other name fails with an exception whose text ends in "is not a function"; the
        // IDispatch test checks that this text reaches EXCEPINFO.
        if (n != "describe") return Outcome::fail(hresult::kException, n + " is not a function");
        return Outcome::of(std::string("described ") + std::to_string(a.size()));
    }
    Outcome text() override { return Outcome::of(std::string("[object Object]")); }

private:
    struct FunctionStub final : PageObject {
        // Only callable() matters here; it marks the value as a function.
        bool callable() const override { return true; }
        Outcome get(const std::string&) override { return Outcome::of(Undefined{}); }
        Outcome put(const std::string&, const Value&) override { return Outcome::of(Undefined{}); }
        Outcome call(const std::string&, const std::vector<Value>&) override { return Outcome::of(Undefined{}); }
        Outcome text() override { return Outcome::of(std::string("function")); }
    };
};

class DispatchAdapterTest : public ::testing::Test {
protected:
    std::shared_ptr<DispatchMarshaller> marshaller = std::make_shared<DispatchMarshaller>();
    ComPtr<Shelf> shelf = Shelf::create();
    // The handler shares the marshaller the tests use directly, so host objects it returns can be
    // compared with hostObjectFor.
    std::shared_ptr<ExternalHandler> external =
        makeDispatchExternal(ComPtr<IDispatch>(shelf.get()), marshaller);
};

TEST_F(DispatchAdapterTest, VariantsBecomeTheValuesAPageSees) {
    // CY stores a fixed-point value scaled by 10000, so 15000 reads as 1.5.
    CY cy{15000};  // 1.5
    const struct {
        const char* name;
        Variant in;
        Value out;
    } cases[] = {
        {"empty", Variant(), Undefined{}},
        {"null", Variant(com::Null), Null{}},
        {"bool", Variant(true), true},
        {"i2", Variant(int16_t{-5}), int32_t{-5}},
        {"ui1", Variant(uint8_t{200}), int32_t{200}},
        {"i4", Variant(int32_t{7}), int32_t{7}},
        {"i8 small", Variant(int64_t{9}), int32_t{9}},
        {"i8 large", Variant(int64_t{1} << 40), static_cast<double>(int64_t{1} << 40)},
        {"r4", Variant(1.5f), 1.5},
        {"r8", Variant(2.25), 2.25},
        {"cy", Variant(cy), 1.5},
        {"bstr", Variant("中文"), std::string("中文")},
        {"missing argument", Variant::fromError(DISP_E_PARAMNOTFOUND), Undefined{}},
        {"null dispatch", Variant(static_cast<IDispatch*>(nullptr)), Null{}},
    };
    // A 64-bit integer becomes int32 when it fits (9) and a double when it does not (2^40).
    for (const auto& c : cases) EXPECT_EQ(marshaller->toValue(c.in), c.out) << c.name;
}

TEST_F(DispatchAdapterTest, ValuesBecomeTheVariantsJScriptSent) {
    const struct {
        Value in;
        VARTYPE vt;
        Value back;
    } cases[] = {
        {Undefined{}, VT_EMPTY, Undefined{}},
        {Null{}, VT_NULL, Null{}},
        {true, VT_BOOL, true},
        {int32_t{3}, VT_I4, int32_t{3}},
        {0.5, VT_R8, 0.5},
        {std::string("s"), VT_BSTR, std::string("s")},
        {Date{86400000.0}, VT_DATE, Date{86400000.0}},
        {PageObjectPtr(), VT_NULL, Null{}},
    };
    for (const auto& c : cases) {
        Variant v;
        ASSERT_EQ(marshaller->toVariant(c.in, v.out()), S_OK);
        // index() names the Value alternative that failed.
        EXPECT_EQ(v.vt, c.vt) << c.in.index();
        // An empty PageObjectPtr goes out as VT_NULL and comes back as Null, not as an object.
        EXPECT_EQ(marshaller->toValue(v), c.back) << c.in.index();
    }
}

TEST_F(DispatchAdapterTest, DatesAreLocalWallClockDays) {
    const char* saved = std::getenv("TZ");
    // TZ is saved and restored so the other tests keep the process's time zone; tzset makes the C
    // library reread it after each change.
    const std::string restore = saved ? saved : "";
    const struct {
        const char* tz;
        DATE date;
        double ms;
    } cases[] = {
        {"UTC", 25569.0, 0.0},
        {"UTC", 25569.75, 18.0 * 3600000},
        {"CST-8", 25569.0, -8.0 * 3600000},
        {"UTC", -1.25, -2209226400000.0},  // 1899-12-29 06:00
    };
    for (const auto& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_DOUBLE_EQ(oleDateToJsTime(c.date), c.ms) << c.tz << " " << c.date;
        EXPECT_NEAR(jsTimeToOleDate(c.ms), c.date, 1e-9) << c.tz << " " << c.ms;
    }
    if (saved) setenv("TZ", restore.c_str(), 1); else unsetenv("TZ");
    tzset();
}

TEST_F(DispatchAdapterTest, ExternalCallsReachTheObjectAndFailuresCarryTheirCode) {
    EXPECT_EQ(external->invoke("echo", {std::string("x")}).value, Value(std::string("x")));
    // Typed parameters are coerced as the automation layer does.
    EXPECT_EQ(external->invoke("Add", {std::string("2"), 3.0}).value, Value(int32_t{5}));

    const struct {
        const char* name;
        std::vector<Value> args;
        HRESULT number;
        const char* description;
    } failures[] = {
        {"NoSuchMember", {}, DISP_E_UNKNOWNNAME, nullptr},
        {"Add", {int32_t{1}}, DISP_E_BADPARAMCOUNT, nullptr},
        {"Add", {std::string("x"), int32_t{1}}, DISP_E_TYPEMISMATCH, nullptr},
        {"Fail", {std::string("no disk")}, E_INVALIDARG, "no disk"},
        {"Crash", {}, E_UNEXPECTED, "灾难性故障"},
    };
    for (const auto& f : failures) {
        Outcome o = external->invoke(f.name, f.args);
        ASSERT_FALSE(o.ok()) << f.name;
        EXPECT_EQ(o.error->number, f.number) << f.name;
        // Even failures that carry only a number must arrive with some description text.
        EXPECT_FALSE(o.error->description.empty()) << f.name;
        if (f.description) {
            EXPECT_EQ(o.error->description, f.description) << f.name;
        }
    }
}

TEST_F(DispatchAdapterTest, MemberNamesComeFromTheInterfaceOnceEach) {
    const std::vector<std::string> names = memberNamesOf(testing::kShelfDesc);
    // Title can be both read and written, yet it is listed once.
    EXPECT_EQ(names, (std::vector<std::string>{"Echo", "Add", "GetScreenSize", "Fail", "Crash", "Title", "Item",
                                               "Self", "TextOf", "NumberOf"}));
}

TEST_F(DispatchAdapterTest, HostMethodWritesIntoThePageObject) {
    auto page = std::make_shared<MemoryPage>();
    // The object reaches the method as a dispatch, and the method's writes land in
    // MemoryPage::put.
    ASSERT_TRUE(external->invoke("GetScreenSize", {PageObjectPtr(page)}).ok());
    EXPECT_EQ(page->members["Width"], Value(int32_t{1024}));
    EXPECT_EQ(page->members["Height"], Value(int32_t{768}));
}

TEST_F(DispatchAdapterTest, AutomationObjectIsAHostObjectWithItsIdentity) {
    HostObjectPtr host = marshaller->hostObjectFor(shelf.get());
    // The same automation pointer yields the same host object each time.
    EXPECT_EQ(marshaller->hostObjectFor(shelf.get()), host);
    EXPECT_EQ(host->member("Title"), HostObject::Member::Property);
    EXPECT_EQ(host->member("Add"), HostObject::Member::Method);
    EXPECT_EQ(host->member("Item"), HostObject::Member::Method);  // a property with arguments
    EXPECT_EQ(host->member("Nope"), HostObject::Member::None);
    ASSERT_TRUE(host->put("Title", std::string("t")).ok());
    EXPECT_EQ(host->get("Title").value, Value(std::string("t")));
    EXPECT_EQ(host->call("Add", {int32_t{2}, int32_t{3}}).value, Value(int32_t{5}));
    EXPECT_EQ(host->call("Item", {int32_t{4}}).value, Value(int32_t{40}));

    // Handed back by a page, it is the original object again.
    Variant back;
    ASSERT_EQ(marshaller->toVariant(host, back.out()), S_OK);
    ASSERT_EQ(back.vt, VT_DISPATCH);
    EXPECT_EQ(back.pdispVal, static_cast<IDispatch*>(shelf.get()));
    // Echo gets back the same host, not a new wrapper.
    EXPECT_EQ(external->invoke("Echo", {host}).value, Value(host));
}

TEST_F(DispatchAdapterTest, PageObjectIsReachedThroughIDispatch) {
    auto page = std::make_shared<MemoryPage>();
    page->members["Name"] = std::string("screen");
    ComPtr<IDispatch> d = dispatchForPageObject(page, marshaller);
    auto idOf = [&](const char16_t* name) {
        const OLECHAR* names[] = {name};
        DISPID id = -1;
        EXPECT_EQ(d->GetIDsOfNames(GUID_NULL, names, 1, 0, &id), S_OK);
        return id;
    };
    Variant result;
    DISPPARAMS none;
    ASSERT_EQ(d->Invoke(idOf(u"Name"), GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.out(), nullptr, nullptr),
              S_OK);
    EXPECT_EQ(marshaller->toValue(result), Value(std::string("screen")));
    // Read-or-call on a function member calls it.
    Variant arg(int32_t{1});
    DISPPARAMS one{&arg, nullptr, 1, 0};
    // With both flags set, a callable member is called rather than read; one argument gives
    // "described 1".
    ASSERT_EQ(d->Invoke(idOf(u"describe"), GUID_NULL, 0, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &one, result.out(),
                        nullptr, nullptr),
              S_OK);
    EXPECT_EQ(marshaller->toValue(result), Value(std::string("described 1")));
    // A page failure comes back as an exception with its text.
    EXCEPINFO info;
    // For this name the page object's call fails, and the failure becomes DISP_E_EXCEPTION with
    // the page's text.
    EXPECT_EQ(d->Invoke(idOf(u"missing"), GUID_NULL, 0, DISPATCH_METHOD, &none, result.out(), &info, nullptr),
              DISP_E_EXCEPTION);
    EXPECT_EQ(bstrToUtf8(info.bstrDescription), "missing is not a function");
    // The BSTRs the call filled in are released here.
    clearExcepInfo(&info);
    // Going back to the page, it is the page's own object.
    Variant asVariant(d.get());
    // A dispatch made for a page object unwraps to that same object.
    EXPECT_EQ(marshaller->toValue(asVariant), Value(PageObjectPtr(page)));
}

}  // namespace
}  // namespace platform::browser
