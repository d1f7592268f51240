// A small dual interface used by the dispatch, type info and connection point tests.
#pragma once

#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

namespace com::testing {

struct ISample : IDispatch {
    static constexpr GUID kIid = makeGuid("{6D1C2A40-3B5E-4F70-9A81-B2C3D4E5F601}");
    using Base = IDispatch;

    virtual HRESULT Add(int32_t a, int32_t b, VARIANT* sum) = 0;
    virtual HRESULT Concat(BSTR a, BSTR b, BSTR* joined) = 0;
    virtual HRESULT get_Title(BSTR* value) = 0;
    virtual HRESULT put_Title(BSTR value) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* value) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL value) = 0;
    virtual HRESULT Narrow(int8_t value, int16_t count) = 0;
    virtual HRESULT Swap(VARIANT* item) = 0;
    virtual HRESULT Bump(int16_t* key) = 0;
    virtual HRESULT Echo(VARIANT value, VARIANT* copy) = 0;
    virtual HRESULT Fail(BSTR message) = 0;
    virtual HRESULT Crash() = 0;
    virtual HRESULT get_Secret(int32_t* value) = 0;

protected:
    // The protected destructor keeps code from deleting an object through an ISample pointer; the
    // object's lifetime goes through Release.
    ~ISample() = default;
};

// Each entry binds a method to its DISPID, name and parameter names. A property's getter and
// setter share one DISPID, retval makes the last parameter the call's result, inOutMask 1 marks
// the first parameter as in/out, and hidden keeps Secret out of view.
inline constexpr MemberDesc kSampleMembers[] = {
    method<&ISample::Add>(0xC9, "Add", "A,B,Sum", {.retval = true}),
    method<&ISample::Concat>(0xCA, "Concat", "A,B,Joined", {.retval = true}),
    propget<&ISample::get_Title>(0xCB, "Title"),
    propput<&ISample::put_Title>(0xCB, "Title"),
    propget<&ISample::get_Enabled>(0xCC, "Enabled"),
    propput<&ISample::put_Enabled>(0xCC, "Enabled"),
    method<&ISample::Narrow>(0xCD, "Narrow", "Value,Count"),
    method<&ISample::Swap>(0xCE, "Swap", "Item", {.inOutMask = 1}),
    method<&ISample::Bump>(0xCF, "Bump", "Key", {.inOutMask = 1}),
    method<&ISample::Echo>(0xD0, "Echo", "Value,Copy", {.retval = true}),
    method<&ISample::Fail>(0xD1, "Fail", "Message"),
    method<&ISample::Crash>(0xD2, "Crash"),
    propget<&ISample::get_Secret>(0xD3, "Secret", "Value", {.hidden = true}),
};

inline constexpr InterfaceDesc kSampleDesc{"ISample", ISample::kIid, kSampleMembers, "Sample dual interface"};

// DispatchImpl serves IDispatch from kSampleDesc, and SupportErrorInfoImpl lets callers confirm
// that error info set during ISample calls belongs to this interface.
class Sample : public ComObject<Sample, DispatchImpl<ISample, kSampleDesc>, SupportErrorInfoImpl<ISample::kIid>> {
public:
    HRESULT Add(int32_t a, int32_t b, VARIANT* sum) override {
        sum->vt = VT_I4;
        sum->lVal = a + b;
        return S_OK;
    }
    HRESULT Concat(BSTR a, BSTR b, BSTR* joined) override {
        std::u16string s(Bstr::view(a));
        s += Bstr::view(b);
        *joined = Bstr(s).release();
        return S_OK;
    }
    HRESULT get_Title(BSTR* value) override { return *value = title.copy(), S_OK; }
    // Title keeps its own copy, since the caller owns value.
    HRESULT put_Title(BSTR value) override { return title = Bstr::copyOf(value), S_OK; }
    HRESULT get_Enabled(VARIANT_BOOL* value) override { return *value = enabled, S_OK; }
    HRESULT put_Enabled(VARIANT_BOOL value) override { return enabled = value, S_OK; }
    HRESULT Narrow(int8_t value, int16_t count) override {
        narrow = value;
        narrowCount = count;
        return S_OK;
    }
    HRESULT Swap(VARIANT* item) override {
        Variant replaced("swapped");
        // The old contents are freed before detach moves the new string into item; this leaves
        // replaced empty, so its destructor frees nothing.
        VariantClear(item);
        replaced.detach(item);
        return S_OK;
    }
    HRESULT Bump(int16_t* key) override { return *key = static_cast<int16_t>(*key + 1), S_OK; }
    // VariantCopy copies the contents, so the caller's copy holds its own data apart from value.
    HRESULT Echo(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }
    HRESULT Fail(BSTR message) override {
        // guardedCall turns the thrown ComError into a returned code and error info; the
        // late-binding test sees E_INVALIDARG and the message come back.
        return guardedCall(ISample::kIid, "Sample", [&]() -> HRESULT {
            throw ComError(E_INVALIDARG, bstrToUtf8(message), 7);
        });
    }
    HRESULT Crash() override { return E_UNEXPECTED; }
    HRESULT get_Secret(int32_t* value) override { return *value = 42, S_OK; }

    // State that the property and method tests read and write.
    Bstr title{"untitled"};
    VARIANT_BOOL enabled = VARIANT_FALSE;
    int8_t narrow = 0;
    int16_t narrowCount = 0;
};

}  // namespace com::testing
