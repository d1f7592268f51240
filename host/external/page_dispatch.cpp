/*
 * Converts values between the script page and COM automation, in both directions. ToVariant and
 * FromVariant handle single values. A page object going out is wrapped in PageObjectWrapper, an
 * IDispatch that hands out DISPIDs on first lookup and forwards Invoke to the page object's put,
 * get, call or text. A COM object coming in becomes a DispatchHostObject, whose get, put and call
 * all go through InvokeByName. When a wrapper returns through FromVariant, the private
 * IPageObjectHolder interface identifies it and it is unwrapped to the original page object
 * instead of being wrapped again.
 */
#include "host/external/page_dispatch.h"

#include <cmath>
#include <map>

#include "platform/com/coercion.h"
#include "platform/com/object.h"
#include "platform/text/utf16.h"

namespace halvane {

using com::FAILED;
using com::HRESULT;
using com::SUCCEEDED;
using com::VARIANT;

namespace {

// 1899-12-30 is day 0 of an OLE date; the Unix epoch is day 25569.
constexpr double kEpochDay = 25569.0;
constexpr double kMsPerDay = 86400000.0;

// Fixed description used whenever a name lookup fails in InvokeByName.
const std::string kUnsupported = "Object doesn't support this property or method";

// Private identity of the page-object wrapper, so a page object handed back comes out as itself.
struct IPageObjectHolder : com::IUnknown {
    static constexpr com::GUID kIid = com::makeGuid("{5B0F6C21-8E43-4D7A-9C1E-3A2B4D5E6F70}");
    using Base = com::IUnknown;
    // Returns the wrapped page object, so FromVariant can hand back the very object that ToVariant
    // wrapped.
    virtual browser::PageObjectPtr pageObject() const = 0;

protected:
    ~IPageObjectHolder() = default;
};

// An empty description is replaced with the text describeHResult gives for the code.
browser::Outcome failure(HRESULT code, const std::string& description) {
    return browser::Outcome::fail(static_cast<int32_t>(code),
                                  description.empty() ? com::describeHResult(code) : description);
}

// Precondition: the outcome has failed, so outcome.error is present. Every other EXCEPINFO field
// is reset to zero.
void reportOutcomeError(const browser::Outcome& outcome, com::EXCEPINFO* info) {
    if (!info) return;
    *info = com::EXCEPINFO{};
    info->scode = outcome.error->number;
    info->bstrDescription = com::bstrFromUtf8(outcome.error->description);
    info->bstrSource = com::bstrFromUtf8("page");
}

class PageObjectWrapper final : public com::ComObject<PageObjectWrapper, com::IDispatch, IPageObjectHolder> {
public:
    explicit PageObjectWrapper(browser::PageObjectPtr object) : object_(std::move(object)) {}

    browser::PageObjectPtr pageObject() const override { return object_; }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return com::E_POINTER;
        *count = 0;
        return com::S_OK;
    }
    HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo** info) override {
        if (info) *info = nullptr;
        return com::E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(com::REFIID, const com::OLECHAR* const* names, uint32_t count, com::LCID,
                          com::DISPID* ids) override {
        // Only names[0] is looked up. Any argument names are answered with DISPID_UNKNOWN and
        // DISP_E_UNKNOWNNAME, but ids[0] is still filled.
        if (!names || !ids || count == 0) return com::E_INVALIDARG;
        std::string name = platform::text::utf16ToUtf8(std::u16string_view(names[0]));
        auto found = ids_.find(name);
        if (found == ids_.end()) {
            // Every name is accepted, and a new name gets names_.size() + 1. For example, "length"
            // gets 1, then "item" gets 2, and "length" again gets 1. Ids therefore start at 1 and
            // never collide with DISPID_VALUE. Lookup is case-sensitive, and the table only grows
            // for the wrapper's lifetime.
            found = ids_.emplace(name, static_cast<com::DISPID>(names_.size() + 1)).first;
            names_.push_back(name);
        }
        ids[0] = found->second;
        for (uint32_t i = 1; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
        return count > 1 ? com::DISP_E_UNKNOWNNAME : com::S_OK;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params, VARIANT* result,
                   com::EXCEPINFO* info, uint32_t*) override {
        std::string name;
        if (id != com::DISPID_VALUE) {
            // Apart from DISPID_VALUE, which leaves name empty, only ids that GetIDsOfNames has
            // handed out are accepted.
            if (id < 1 || static_cast<size_t>(id) > names_.size()) return com::DISP_E_MEMBERNOTFOUND;
            name = names_[id - 1];
        }
        std::vector<browser::Value> args;
        uint32_t positional = params ? params->cArgs : 0;
        // rgvarg holds the arguments last one first, so walking from cArgs down to 1 restores
        // script order. cNamedArgs is not consulted, and a put's value in rgvarg[0] ends up as
        // args.back().
        for (uint32_t i = positional; i > 0; --i) args.push_back(FromVariant(com::derefVariant(params->rgvarg[i - 1])));

        browser::Outcome outcome;
        // The order of these tests matters. For example, obj.foo with METHOD|PROPERTYGET and no
        // arguments goes to get("foo"), while obj.foo(1) with the same flags goes to call. A bare
        // default-value read goes to text().
        if (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) {
            if (args.empty()) return com::DISP_E_BADPARAMCOUNT;
            outcome = object_->put(name, args.back());
        } else if (id == com::DISPID_VALUE && args.empty() && !(flags & com::DISPATCH_METHOD)) {
            outcome = object_->text();
        } else if ((flags & com::DISPATCH_METHOD) && (id == com::DISPID_VALUE || !(flags & com::DISPATCH_PROPERTYGET) ||
                                                      !args.empty())) {
            outcome = object_->call(name, args);
        } else {
            outcome = object_->get(name);
        }
        if (!outcome.ok()) {
            reportOutcomeError(outcome, info);
            // Without an EXCEPINFO, the page's error number itself is returned as the HRESULT.
            return info ? com::DISP_E_EXCEPTION : static_cast<HRESULT>(outcome.error->number);
        }
        // detach moves ownership of the converted value into the caller's VARIANT.
        if (result) ToVariant(outcome.value).detach(result);
        return com::S_OK;
    }

private:
    browser::PageObjectPtr object_;
    // ids_ maps a name to its DISPID and names_[DISPID - 1] maps it back; the two always grow
    // together.
    std::map<std::string, com::DISPID> ids_;
    std::vector<std::string> names_;
};

// A host object (a recordset, another window's object) as the page reaches it.
class DispatchHostObject final : public browser::HostObject {
public:
    explicit DispatchHostObject(com::ComPtr<com::IDispatch> object) : object_(std::move(object)) {}
    com::IDispatch* dispatch() const { return object_.get(); }

    Member member(const std::string& name) override {
        // An empty name stands for the object's default member and is treated as a method.
        if (name.empty()) return Member::Method;
        std::u16string wide = platform::text::utf8ToUtf16(name);
        const com::OLECHAR* names[] = {wide.c_str()};
        com::DISPID id = com::DISPID_UNKNOWN;
        // Any name the object's GetIDsOfNames accepts counts as a property; methods are not told
        // apart.
        return SUCCEEDED(object_->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id)) ? Member::Property : Member::None;
    }
    browser::Outcome get(const std::string& name) override {
        // Both flags are passed so that a parameterless method answers a plain read too.
        return InvokeByName(object_.get(), name, com::DISPATCH_PROPERTYGET | com::DISPATCH_METHOD, {});
    }
    browser::Outcome put(const std::string& name, const browser::Value& value) override {
        return InvokeByName(object_.get(), name, com::DISPATCH_PROPERTYPUT, {value});
    }
    browser::Outcome call(const std::string& name, const std::vector<browser::Value>& args) override {
        return InvokeByName(object_.get(), name, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args);
    }

private:
    com::ComPtr<com::IDispatch> object_;
};

}  // namespace

com::Variant ToVariant(const browser::Value& value) {
    struct Visitor {
        com::Variant operator()(browser::Undefined) const { return {}; }
        com::Variant operator()(browser::Null) const { return com::Variant(com::Null); }
        com::Variant operator()(bool b) const { return com::Variant(b); }
        com::Variant operator()(int32_t i) const { return com::Variant(i); }
        com::Variant operator()(double d) const { return com::Variant(d); }
        com::Variant operator()(const std::string& s) const { return com::Variant(s); }
        // Milliseconds since the Unix epoch become OLE days. For example, 0 gives 25569.0 and
        // 86400000 gives 25570.0.
        com::Variant operator()(browser::Date d) const { return com::Variant::fromDate(d.ms / kMsPerDay + kEpochDay); }
        com::Variant operator()(const browser::PageObjectPtr& p) const {
            if (!p) return com::Variant(com::Null);
            com::ComPtr<com::IDispatch> wrapper = PageObjectDispatch(p);
            return com::Variant(wrapper.get());
        }
        com::Variant operator()(const browser::HostObjectPtr& h) const {
            // Only DispatchHostObject can turn back into a COM object; any other HostObject kind
            // becomes Null.
            auto* host = dynamic_cast<DispatchHostObject*>(h.get());
            if (!host) return com::Variant(com::Null);
            return com::Variant(host->dispatch());
        }
    };
    return std::visit(Visitor{}, value);
}

browser::Value FromVariant(const VARIANT& in) {
    const VARIANT& v = com::derefVariant(in);
    // A value still marked VT_BYREF is copied by VariantCopyInd and converted again. If the copy
    // fails, the result is undefined.
    if (v.vt & com::VT_BYREF) {
        com::Variant copy;
        if (SUCCEEDED(com::VariantCopyInd(&copy, &v))) return FromVariant(copy);
        return browser::Undefined{};
    }
    switch (v.vt) {
    case com::VT_EMPTY: return browser::Undefined{};
    case com::VT_NULL: return browser::Null{};
    case com::VT_BOOL: return v.boolVal != com::VARIANT_FALSE;
    case com::VT_I1: return static_cast<int32_t>(v.cVal);
    case com::VT_UI1: return static_cast<int32_t>(v.bVal);
    case com::VT_I2: return static_cast<int32_t>(v.iVal);
    case com::VT_UI2: return static_cast<int32_t>(v.uiVal);
    case com::VT_I4:
    case com::VT_INT: return static_cast<int32_t>(v.lVal);
    case com::VT_UI4:
    // Unsigned 32-bit and all 64-bit integers become doubles because they may not fit int32.
    // Values above 2^53 lose precision.
    case com::VT_UINT: return static_cast<double>(v.ulVal);
    case com::VT_I8: return static_cast<double>(v.llVal);
    case com::VT_UI8: return static_cast<double>(v.ullVal);
    case com::VT_R4: return static_cast<double>(v.fltVal);
    case com::VT_R8: return v.dblVal;
    // Currency is a 64-bit integer scaled by 10000; for example, int64 12345 gives 1.2345.
    case com::VT_CY: return static_cast<double>(v.cyVal.int64) / 10000.0;
    case com::VT_DATE: return browser::Date{std::round((v.date - kEpochDay) * kMsPerDay)};
    case com::VT_BSTR: return com::bstrToUtf8(v.bstrVal);
    case com::VT_DISPATCH:
    case com::VT_UNKNOWN: {
        if (!v.punkVal) return browser::Null{};
        // The wrapper test comes first so that a page object round-trips as itself instead of
        // becoming a host object around its own wrapper.
        com::ComPtr<IPageObjectHolder> holder;
        if (SUCCEEDED(v.punkVal->QueryInterface(IPageObjectHolder::kIid, reinterpret_cast<void**>(holder.put()))))
            return holder->pageObject();
        com::ComPtr<com::IDispatch> dispatch;
        // An IUnknown that offers no IDispatch becomes Null.
        if (FAILED(v.punkVal->QueryInterface(com::IDispatch::kIid, reinterpret_cast<void**>(dispatch.put()))))
            return browser::Null{};
        return browser::HostObjectPtr(std::make_shared<DispatchHostObject>(std::move(dispatch)));
    }
    default: {
        com::Variant number;
        // Any other type is coerced to a double if VariantChangeType allows it; otherwise the
        // value becomes undefined.
        if (SUCCEEDED(com::VariantChangeType(&number, &v, 0, com::VT_R8))) return number.dblVal;
        return browser::Undefined{};
    }
    }
}

com::ComPtr<com::IDispatch> PageObjectDispatch(browser::PageObjectPtr object) {
    com::ComPtr<PageObjectWrapper> wrapper = PageObjectWrapper::create(std::move(object));
    // The cast picks the IDispatch base, since the wrapper also derives from IPageObjectHolder.
    return com::ComPtr<com::IDispatch>(static_cast<com::IDispatch*>(wrapper.get()));
}

browser::Outcome InvokeByName(com::IDispatch* object, const std::string& name, uint16_t flags,
                              const std::vector<browser::Value>& args) {
    if (!object) return failure(com::E_POINTER, {});
    // An empty name invokes DISPID_VALUE, the object's default member.
    com::DISPID id = com::DISPID_VALUE;
    if (!name.empty()) {
        std::u16string wide = platform::text::utf8ToUtf16(name);
        const com::OLECHAR* names[] = {wide.c_str()};
        // Whatever HRESULT the lookup fails with is replaced by DISP_E_UNKNOWNNAME and the fixed
        // kUnsupported text.
        if (FAILED(object->GetIDsOfNames(com::GUID_NULL, names, 1, 0, &id)))
            return failure(com::DISP_E_UNKNOWNNAME, kUnsupported);
    }
    // Arguments travel last one first.
    std::vector<com::Variant> reversed;
    reversed.reserve(args.size());
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(ToVariant(*it));
    // A property put must name DISPID_PROPERTYPUT as its single named argument. params keeps the
    // address of this local, which stays valid until Invoke returns.
    com::DISPID named = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    if (flags & com::DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &named;
        params.cNamedArgs = 1;
    }
    com::Variant result;
    com::EXCEPINFO info;
    uint32_t argErr = 0;
    HRESULT h = object->Invoke(id, com::GUID_NULL, 0, flags, &params, &result, &info, &argErr);
    if (FAILED(h)) {
        HRESULT code = h;
        std::string description;
        if (h == com::DISP_E_EXCEPTION) {
            // scode is used only when it is itself a failure; a DISP_E_EXCEPTION with a zero scode
            // is reported as E_FAIL.
            code = FAILED(info.scode) ? info.scode : com::E_FAIL;
            if (info.bstrDescription) description = com::bstrToUtf8(info.bstrDescription);
        }
        // Frees the strings Invoke put into info before the failure is returned.
        com::clearExcepInfo(&info);
        return failure(code, description);
    }
    return browser::Outcome::of(FromVariant(result));
}

browser::Outcome DispatchExternalHandler::invoke(const std::string& name, const std::vector<browser::Value>& args) {
    // Calls from the page into the external object always use DISPATCH_METHOD alone.
    return InvokeByName(object_.get(), name, com::DISPATCH_METHOD, args);
}

}  // namespace halvane
