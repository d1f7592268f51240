/*
 * Tests the VARIANT wrapper's copy and clear, reference following through VariantCopyInd, and
 * SAFEARRAY bounds, locking and element access. Reference counts are read by calling AddRef and
 * then Release at once, since AddRef answers the new count.
 */
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include "platform/com/object.h"
#include "platform/com/safearray.h"

namespace com {
namespace {

// A bare interface with an IID and a Base, the minimum a ComObject needs to answer QueryInterface.
struct ICounted : IUnknown {
    static constexpr GUID kIid = makeGuid("{5B0F3E2A-1C4D-4E6F-8A9B-0C1D2E3F4A5B}");
    using Base = IUnknown;
};

class Counted : public ComObject<Counted, ICounted> {};

TEST(Variant, CopyDuplicatesTextsAndHoldsReferences) {
    auto obj = Counted::create();
    // The cast selects the interface-pointer constructor, which takes its own reference.
    Variant a(static_cast<IUnknown*>(obj.get()));
    {
        Variant b = a;
        EXPECT_EQ(b.punkVal, obj.get());
        EXPECT_EQ(obj->AddRef(), 4u);  // obj, a, b, and this AddRef
        obj->Release();
    }
    // The count drops back by one once b's destructor releases its reference.
    EXPECT_EQ(obj->AddRef(), 3u);
    obj->Release();
    a.clear();
    EXPECT_EQ(a.type(), VT_EMPTY);

    Variant s("文本");
    Variant t = s;
    // The copy allocates its own string rather than sharing the pointer.
    EXPECT_NE(s.bstrVal, t.bstrVal);
    EXPECT_EQ(Bstr::view(t.bstrVal), u"文本");
}

TEST(Variant, CopyIndFollowsReferences) {
    int32_t target = 42;
    VARIANT ref;
    // The raw VARIANT holds only a pointer to a stack integer, so nothing needs freeing.
    VariantInit(&ref);
    ref.vt = VT_I4 | VT_BYREF;
    ref.plVal = &target;
    Variant outer;
    outer.vt = VT_VARIANT | VT_BYREF;
    outer.pvarVal = &ref;
    Variant value;
    ASSERT_EQ(VariantCopyInd(&value, &outer), S_OK);
    EXPECT_EQ(value.vt, VT_I4);
    EXPECT_EQ(value.lVal, 42);
}

TEST(SafeArray, TwoDimensionalVariantGridAsRowsAreReturned) {
    // Indices run 0..2 in the first dimension and 0..1 in the second, so {2,1} is the last cell
    // and {3,0} is out of range.
    SAFEARRAYBOUND bounds[2] = {{3, 0}, {2, 0}};  // 3 fields x 2 rows
    SAFEARRAY* psa = SafeArrayCreate(VT_VARIANT, 2, bounds);
    ASSERT_NE(psa, nullptr);
    int32_t at[2] = {2, 1};
    Variant cell("last");
    ASSERT_EQ(SafeArrayPutElement(psa, at, &cell), S_OK);
    int32_t bad[2] = {3, 0};
    EXPECT_EQ(SafeArrayPutElement(psa, bad, &cell), DISP_E_BADINDEX);
    int32_t ub = 0;
    // Dimensions are numbered from 1. The second has 2 elements from 0, so its upper bound is 1.
    EXPECT_EQ(SafeArrayGetUBound(psa, 2, &ub), S_OK);
    EXPECT_EQ(ub, 1);
    EXPECT_EQ(SafeArrayGetUBound(psa, 3, &ub), DISP_E_BADINDEX);

    Variant holder;
    holder.vt = VT_ARRAY | VT_VARIANT;
    holder.parray = psa;
    Variant copy = holder;  // deep copy; both free their own array
    Variant got;
    ASSERT_EQ(SafeArrayGetElement(copy.parray, at, &got), S_OK);
    EXPECT_EQ(Bstr::view(got.bstrVal), u"last");

    void* data = nullptr;
    SafeArrayAccessData(psa, &data);
    // The array is locked by SafeArrayAccessData, so it is not destroyed. It is unlocked before
    // holder frees it at scope end.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    SafeArrayUnaccessData(psa);
}

TEST(SafeArray, ByteVector) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, 4);
    ASSERT_NE(psa, nullptr);
    uint8_t* bytes = nullptr;
    SafeArrayAccessData(psa, reinterpret_cast<void**>(&bytes));
    // The byte is written through the data pointer, then read back through SafeArrayGetElement, so
    // both must reach the same storage.
    bytes[3] = 0xAB;
    SafeArrayUnaccessData(psa);
    int32_t i = 3;
    uint8_t b = 0;
    EXPECT_EQ(SafeArrayGetElement(psa, &i, &b), S_OK);
    EXPECT_EQ(b, 0xAB);
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 1), nullptr);  // element type not carried
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

}  // namespace
}  // namespace com
