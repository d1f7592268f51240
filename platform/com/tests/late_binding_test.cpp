/*
 * Exercises calls, property reads and property writes by member name, the unwrapping of IDispatch
 * from variants, and how failures reach the caller, either as a thrown ComError or as a returned
 * code with a description.
 */
#include "platform/com/late_binding.h"

#include <gtest/gtest.h>

#include "platform/com/coercion.h"
#include "platform/com/tests/sample_interface.h"

namespace com {
namespace {

TEST(LateBinding, CallsReadsAndWritesByName) {
    auto obj = testing::Sample::create();
    IDispatch* d = obj.get();
    Variant args[] = {Variant(int32_t(40)), Variant("2")};
    // The name is matched regardless of case and the text "2" is coerced to a number, so 40 + 2
    // gives 42.
    EXPECT_EQ(callMethod(d, "ADD", args).lVal, 42);
    putProperty(d, "title", Variant("新标题"));
    EXPECT_EQ(AsText(getProperty(d, "Title")), "新标题");

    Variant holder(d);
    Variant ref;
    ref.vt = VT_VARIANT | VT_BYREF;
    ref.pvarVal = &holder;
    // dispatchOf follows a by-reference variant to the IDispatch it holds; a Null variant throws
    // instead.
    EXPECT_EQ(dispatchOf(ref), d);
    ref.vt = VT_EMPTY;
    EXPECT_THROW(dispatchOf(Variant(Null)), ComError);
}

TEST(LateBinding, FailuresThrowTheCalleesCodeAndText) {
    auto obj = testing::Sample::create();
    try {
        Variant arg("磁盘已满");
        callMethod(obj.get(), "Fail", {&arg, 1});
        FAIL() << "no exception";
    } catch (const ComError& e) {
        EXPECT_EQ(e.code(), E_INVALIDARG);
        EXPECT_STREQ(e.what(), "磁盘已满");
    }
    try {
        getProperty(obj.get(), "Missing");
        FAIL() << "no exception";
    } catch (const ComError& e) {
        EXPECT_EQ(e.code(), DISP_E_UNKNOWNNAME);
        EXPECT_STREQ(e.what(), "Method 'Missing' not supported by automation object");
    }
    std::string description;
    // invokeByName reports the failure as its return value and fills description, rather than
    // throwing.
    EXPECT_EQ(invokeByName(obj.get(), "Add", DISPATCH_METHOD, {}, nullptr, &description), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(description, "参数数目错误");
}

}  // namespace
}  // namespace com
