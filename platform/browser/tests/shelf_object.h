// A small automation object for tests: typed and VARIANT parameters, an [in,out]
// page object, failures with and without error information, properties.
#pragma once

#include "platform/com/coercion.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

namespace platform::browser::testing {

using namespace com;

// The dispatch interface the test object implements. Its methods are reached by name through the
// member table below.
struct IShelf : IDispatch {
    static constexpr GUID kIid = makeGuid("{3F7A1C20-5B6E-4D81-9C2A-7E1F0B3D5A61}");
    using Base = IDispatch;
    virtual HRESULT Echo(VARIANT value, VARIANT* copy) = 0;
    virtual HRESULT Add(int32_t a, int32_t b, VARIANT* sum) = 0;
    virtual HRESULT GetScreenSize(VARIANT* sizeObj) = 0;
    virtual HRESULT Fail(BSTR message) = 0;
    virtual HRESULT Crash() = 0;
    virtual HRESULT get_Title(BSTR* value) = 0;
    virtual HRESULT put_Title(BSTR value) = 0;
    virtual HRESULT get_Item(int32_t index, VARIANT* value) = 0;
    virtual HRESULT Self(VARIANT* self) = 0;
    virtual HRESULT TextOf(VARIANT value, VARIANT* text) = 0;
    virtual HRESULT NumberOf(VARIANT value, VARIANT* number) = 0;

protected:
    // The destructor is protected so no one deletes the object through an IShelf pointer; its
    // lifetime follows its reference count.
    ~IShelf() = default;
};

// Title's get and put share one DISPID, so a page reads and writes a single property. retval makes
// the last parameter the call's result. Item is a property with an index, so a page can write
// o.Item(4). inOutMask 1 passes GetScreenSize's first parameter by reference, so it writes into
// the page's own object.
inline constexpr MemberDesc kShelfMembers[] = {
    method<&IShelf::Echo>(0xC9, "Echo", "Value,Copy", {.retval = true}),
    method<&IShelf::Add>(0xCA, "Add", "A,B,Sum", {.retval = true}),
    method<&IShelf::GetScreenSize>(0xCB, "GetScreenSize", "SizeObj", {.inOutMask = 1}),
    method<&IShelf::Fail>(0xCC, "Fail", "Message"),
    method<&IShelf::Crash>(0xCD, "Crash"),
    propget<&IShelf::get_Title>(0xCE, "Title"),
    propput<&IShelf::put_Title>(0xCE, "Title"),
    propget<&IShelf::get_Item>(0xCF, "Item", "Index,Value"),
    method<&IShelf::Self>(0xD0, "Self", "Self", {.retval = true}),
    method<&IShelf::TextOf>(0xD1, "TextOf", "Value,Text", {.retval = true}),
    method<&IShelf::NumberOf>(0xD2, "NumberOf", "Value,Number", {.retval = true}),
};
inline constexpr InterfaceDesc kShelfDesc{"IShelf", IShelf::kIid, kShelfMembers};

// The object implements its dispatch interface together with ISupportErrorInfo, so reportError
// details reach callers.
class Shelf : public ComObject<Shelf, DispatchImpl<IShelf, kShelfDesc>, ISupportErrorInfo> {
public:
    // VariantCopy copies the argument into the result. A page object echoed this way comes back to
    // the page as the same object.
    HRESULT Echo(VARIANT value, VARIANT* copy) override { return VariantCopy(copy, &value); }
    HRESULT Add(int32_t a, int32_t b, VARIANT* sum) override {
        sum->vt = VT_I4;
        sum->lVal = a + b;
        return S_OK;
    }
    // derefVariant follows the by-reference VARIANT to the page's object. Width and Height are
    // then each looked up by name and set with DISPATCH_PROPERTYPUT. Any failed lookup or put
    // makes the whole call E_FAIL.
    HRESULT GetScreenSize(VARIANT* sizeObj) override {
        IDispatch* obj = derefVariant(*sizeObj).pdispVal;
        for (auto [name, value] : {std::pair{u"Width", 1024}, std::pair{u"Height", 768}}) {
            const OLECHAR* names[] = {name};
            DISPID id = 0;
            if (FAILED(obj->GetIDsOfNames(GUID_NULL, names, 1, 0, &id))) return E_FAIL;
            Variant v(int32_t{value});
            DISPID put = DISPID_PROPERTYPUT;
            // One argument that is also the one named argument DISPID_PROPERTYPUT, as IDispatch
            // requires for a property put.
            DISPPARAMS p{&v, &put, 1, 1};
            if (FAILED(obj->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &p, nullptr, nullptr, nullptr)))
                return E_FAIL;
        }
        return S_OK;
    }
    // The message is set as error information with E_INVALIDARG, so the page sees this text as
    // e.description.
    HRESULT Fail(BSTR message) override {
        ErrorDetails details;
        details.description = bstrToUtf8(message);
        return reportError(E_INVALIDARG, details);
    }
    // The code is returned with no error information set.
    HRESULT Crash() override { return E_UNEXPECTED; }
    // The comma expression stores a fresh copy of title for the caller, then yields S_OK.
    HRESULT get_Title(BSTR* value) override { return *value = title.copy(), S_OK; }
    HRESULT put_Title(BSTR value) override { return title = Bstr::copyOf(value), S_OK; }
    // Item(4) gives 40.
    HRESULT get_Item(int32_t index, VARIANT* value) override {
        value->vt = VT_I4;
        value->lVal = index * 10;
        return S_OK;
    }
    // The object puts itself in the result and adds a reference, since the caller's VARIANT now
    // owns one.
    HRESULT Self(VARIANT* self) override {
        self->vt = VT_DISPATCH;
        self->pdispVal = this;
        AddRef();
        return S_OK;
    }
    // As host code reads a page's value: its text, or a number.
    HRESULT TextOf(VARIANT value, VARIANT* text) override {
        // VARIANT_ALPHABOOL turns booleans into "True"/"False" text instead of numbers. A page
        // object is converted through its default value.
        return VariantChangeType(text, &value, VARIANT_ALPHABOOL, VT_BSTR);
    }
    HRESULT NumberOf(VARIANT value, VARIANT* number) override {
        // Text that cannot be read as a number makes the conversion fail, and that failure is
        // returned as the call's result.
        return VariantChangeType(number, &value, 0, VT_R8);
    }
    // Error information is claimed for every interface, so callers read it after any failure.
    HRESULT InterfaceSupportsErrorInfo(REFIID) override { return S_OK; }
    // Title reads "untitled" until a page sets it.
    Bstr title{"untitled"};
};

}  // namespace platform::browser::testing
