/*
 * Drives the script object the way a page does: each call passes through the dispatch external
 * handler with a marshaller, so arguments and results are page values and failures arrive as an
 * error with a number and a description. FakePageObject plays a page's plain object, keeping
 * properties in a map and optionally refusing writes, which lets tests see what a member writes
 * into the page's object and how a page-side failure comes back. Expected values follow the screen
 * size and program path that StubServices reports.
 */
#include "platform/browser/dispatch_adapter.h"

#include <gtest/gtest.h>

#include <map>

#include "host/external/my_external.h"
#include "host/external/tests/stub_services.h"

namespace halvane {
namespace {

namespace browser = platform::browser;

class FakePageObject : public browser::PageObject {
public:
    // The object is not callable, and reading an unknown name answers Undefined, as reading a
    // missing property does on a page.
    bool callable() const override { return false; }
    browser::Outcome get(const std::string& name) override {
        auto it = values.find(name);
        if (it == values.end()) return browser::Outcome::of(browser::Undefined{});
        return browser::Outcome::of(it->second);
    }
    browser::Outcome put(const std::string& name, const browser::Value& value) override {
        // While failPuts is set, every write fails with this number and description and leaves
        // `values` unchanged.
        if (failPuts) return browser::Outcome::fail(static_cast<int32_t>(0x800A01B6), "frozen object");
        values[name] = value;
        return browser::Outcome::of(browser::Undefined{});
    }
    browser::Outcome call(const std::string&, const std::vector<browser::Value>&) override {
        return browser::Outcome::of(browser::Undefined{});
    }
    browser::Outcome text() override { return browser::Outcome::of(std::string("[object Object]")); }

    std::map<std::string, browser::Value> values;
    bool failPuts = false;
};

using Services = testing::StubServices;

class PageCalls : public ::testing::Test {
protected:
    // Creates a fresh object with window index -1 for each call and wraps it as an IDispatch for
    // the handler.
    browser::Outcome invoke(const std::string& name, std::vector<browser::Value> args) {
        auto object = TMyExternal::create(services, -1);
        auto handler = browser::makeDispatchExternal(
            com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(object.get())),
            std::make_shared<browser::DispatchMarshaller>());
        return handler->invoke(name, args);
    }
    Services services;
};

TEST_F(PageCalls, GetScreenSizeWritesIntoThePagesObject) {
    auto page = std::make_shared<FakePageObject>();
    // The page object travels as the by-reference argument, and the member writes Width and Height
    // through `put`, so 1024 and 768 land in `values`.
    browser::Outcome r = invoke("getScreenSize", {browser::PageObjectPtr(page)});
    ASSERT_TRUE(r.ok()) << r.error->description;
    EXPECT_EQ(page->values["Width"], browser::Value(int32_t{1024}));
    EXPECT_EQ(page->values["Height"], browser::Value(int32_t{768}));

    page->failPuts = true;
    r = invoke("GetScreenSize", {browser::PageObjectPtr(page)});
    // A refused `put` fails the whole call, and the page's own description reaches the caller
    // unchanged.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error->description, "frozen object");
}

TEST_F(PageCalls, FailuresReachThePageAsNumberAndDescription) {
    struct Case {
        std::string name;
        std::vector<browser::Value> args;
        int32_t number;
    };
    // Null cannot become SetDragFile's number, and a plain integer cannot serve as the object
    // GetScreenSize writes into, so both fail as type mismatches.
    const Case cases[] = {
        {"NoSuch", {}, static_cast<int32_t>(com::DISP_E_UNKNOWNNAME)},
        {"GetFormIdx", {int32_t{1}}, static_cast<int32_t>(com::DISP_E_BADPARAMCOUNT)},
        {"SetDragFile", {browser::Null{}}, static_cast<int32_t>(com::DISP_E_TYPEMISMATCH)},
        {"GetScreenSize", {int32_t{5}}, static_cast<int32_t>(com::DISP_E_TYPEMISMATCH)},
        {"FileSize", {std::string("C:\\a.txt")}, static_cast<int32_t>(com::E_UNEXPECTED)},
    };
    for (const Case& c : cases) {
        browser::Outcome r = invoke(c.name, c.args);
        ASSERT_FALSE(r.ok()) << c.name;
        EXPECT_EQ(r.error->number, c.number) << c.name;
        EXPECT_FALSE(r.error->description.empty()) << c.name;
    }
}

TEST_F(PageCalls, ResultsComeBackAsPageValues) {
    EXPECT_EQ(invoke("GetFormIdx", {}).value, browser::Value(int32_t{-1}));
    EXPECT_EQ(invoke("applicationpath", {}).value, browser::Value(std::string("Z:\\app\\")));
    // A member with no result comes back as Undefined, not as null.
    EXPECT_EQ(invoke("RegCallBack", {std::string("a"), std::string("b"), std::string("c")}).value,
              browser::Value(browser::Undefined{}));
}

}  // namespace
}  // namespace halvane

namespace halvane {
namespace {

// Reopening the anonymous namespace in the same file gives the same namespace, so PageCalls and
// FakePageObject are still visible here.
TEST_F(PageCalls, ImportMembersReadThePagesObjectsAndAnswerInPageValues) {
    auto data = std::make_shared<FakePageObject>();
    data->values["SoucreIndex"] = std::string("1");
    data->values["SoucreColGroup"] = std::string("");
    data->values["SaveColumnGroup"] = std::string("T_COMPANY.NAME");
    browser::Outcome saved = invoke("Excel_SaveDataToStore", {std::string("/nonexistent/book.xlsx"), std::string(""),
                                                              std::string("Sheet1"), std::string("1"),
                                                              browser::PageObjectPtr(data), std::string("")});
    ASSERT_TRUE(saved.ok()) << saved.error->description;
    // The data object supplies the members being read, and with a missing workbook the call
    // succeeds but answers false.
    EXPECT_EQ(saved.value, browser::Value(false));

    // A DataObj that lacks the members answers the failure's text.
    saved = invoke("Excel_SaveDataToStore", {std::string("/nonexistent/book.xlsx"), std::string(""), std::string("S"),
                                             std::string("1"), browser::Value(int32_t{5}), std::string("")});
    ASSERT_TRUE(saved.ok());
    // A plain number in place of the data object still succeeds, but the answer is a string rather
    // than a boolean.
    EXPECT_TRUE(std::holds_alternative<std::string>(saved.value));

    browser::Outcome sheets = invoke("Excel_ReadSheet", {std::string("/nonexistent/book.xlsx"), std::string("")});
    // Reading the sheets of a missing workbook fails as an error whose description contains
    // "cannot open".
    ASSERT_FALSE(sheets.ok());
    EXPECT_NE(sheets.error->description.find("cannot open"), std::string::npos);

    browser::Outcome numbers = invoke("FileReadLine", {std::string("B"), std::string("/nonexistent/n.txt"),
                                                       std::string(""), std::string(""), std::string("")});
    ASSERT_TRUE(numbers.ok());
    // A missing file makes FileReadLine succeed with a false answer instead of an error.
    EXPECT_EQ(numbers.value, browser::Value(false));

    // Without a gateway library the SMS runs end quietly.
    EXPECT_TRUE(invoke("Message_Send", {}).ok());
    EXPECT_TRUE(invoke("Message_UpdateState", {}).ok());
}

}  // namespace
}  // namespace halvane
