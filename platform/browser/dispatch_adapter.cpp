/*
 * Bridges automation objects and page objects in both directions. DispatchMarshaller turns
 * VARIANTs into host Values and back. Foreign IDispatch objects become DispatchHostObjects, cached
 * per IUnknown identity, and a PageDispatch coming back unwraps to its page object.
 * DispatchHostObject lets a page reach automation members late-bound, caching DISPIDs and member
 * kinds by name. PageDispatch does the reverse, giving automation callers a page object whose
 * member ids are handed out as names are asked for. Dates move between OLE day counts in local
 * wall time and JS milliseconds since the Unix epoch in UTC.
 */
#include "platform/browser/dispatch_adapter.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <limits>
#include <type_traits>

#include "platform/com/coercion.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"
#include "platform/com/typeinfo.h"

namespace platform::browser {

using com::HRESULT;

namespace {

// invoke hands vargs.data() to DISPPARAMS.rgvarg, and PageDispatch indexes rgvarg as Variants, so
// the two types must share one layout.
static_assert(sizeof(com::Variant) == sizeof(com::VARIANT), "Variant arrays pass as VARIANT arrays");

// Invalid UTF-8 makes g_utf8_to_utf16 return null, which yields an empty string instead of a
// failure.
std::u16string utf16(const std::string& s) {
    glong n = 0;
    gunichar2* w = g_utf8_to_utf16(s.c_str(), static_cast<glong>(s.size()), nullptr, &n, nullptr);
    std::u16string out = w ? std::u16string(reinterpret_cast<const char16_t*>(w), static_cast<size_t>(n)) : u"";
    g_free(w);
    return out;
}

// The failure an Invoke reports, as a page sees it.
Outcome failure(HRESULT hr, com::EXCEPINFO& info) {
    // By default the page sees the HRESULT itself. For DISP_E_EXCEPTION the callee's EXCEPINFO
    // supplies a better number and text, once any deferred fill-in has run to populate it.
    int32_t number = hr;
    std::string description;
    if (hr == com::DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        if (info.scode != 0) number = info.scode;
        if (info.bstrDescription) description = com::bstrToUtf8(info.bstrDescription);
    }
    // Frees the strings in info on every path, after the description has been copied out.
    com::clearExcepInfo(&info);
    if (description.empty()) description = com::describeHResult(number);
    return Outcome::fail(number, description);
}

// Converts the page's arguments, calls Invoke and turns either the result or the failure into an
// Outcome for the page.
Outcome invoke(com::IDispatch* d, com::DISPID id, uint16_t flags, const std::vector<Value>& args,
               DispatchMarshaller& m) {
    const size_t n = args.size();
    std::vector<com::Variant> vargs(n);
    for (size_t i = 0; i < n; ++i) {
        // Arguments travel last first.
        const HRESULT hr = m.toVariant(args[i], &vargs[n - 1 - i]);
        // A conversion failure returns before Invoke runs; the HRESULT is reported as the page's
        // error number.
        if (com::FAILED(hr)) return Outcome::fail(hr, com::describeHResult(hr));
    }
    // Automation requires a property put to name its single value argument DISPID_PROPERTYPUT.
    // putId must stay alive until Invoke returns.
    com::DISPID putId = com::DISPID_PROPERTYPUT;
    com::DISPPARAMS params;
    params.rgvarg = vargs.data();
    params.cArgs = static_cast<uint32_t>(n);
    if (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) {
        params.rgdispidNamedArgs = &putId;
        params.cNamedArgs = 1;
    }
    com::Variant result;
    com::EXCEPINFO info;
    uint32_t argErr = 0;
    const HRESULT hr = d->Invoke(id, com::GUID_NULL, com::LOCALE_USER_DEFAULT, flags, &params, result.out(), &info,
                                 &argErr);
    // All Invoke failures go through failure(), so EXCEPINFO details reach the page when the
    // callee filled them.
    if (com::FAILED(hr)) return failure(hr, info);
    return Outcome::of(m.toValue(result));
}

// Resolves one name; id is written only when GetIDsOfNames succeeds.
bool lookUp(com::IDispatch* d, const std::string& name, com::DISPID* id) {
    const std::u16string wide = utf16(name);
    const com::OLECHAR* names[] = {wide.c_str()};
    return com::SUCCEEDED(d->GetIDsOfNames(com::GUID_NULL, names, 1, com::LOCALE_USER_DEFAULT, id));
}

}  // namespace

// A host object over an automation object; the page reaches its members late-bound.
class DispatchHostObject final : public HostObject {
public:
    DispatchHostObject(com::ComPtr<com::IDispatch> object, std::shared_ptr<DispatchMarshaller> m)
        : object_(std::move(object)), marshaller_(std::move(m)) {}

    com::IDispatch* dispatch() const { return object_.get(); }

    // An empty name stands for the object's own default value, so it reads as a property. Every
    // answer is cached, including None, so a name is classified once. Type info's answer wins; the
    // probe's answer is used when type info gives none.
    Member member(const std::string& name) override {
        if (name.empty()) return Member::Property;
        auto known = kinds_.find(name);
        if (known != kinds_.end()) return known->second;
        com::DISPID id = 0;
        Member kind = Member::None;
        if (dispid(name, &id)) kind = kindFromTypeInfo(id).value_or(kindByProbe(id));
        kinds_.emplace(name, kind);
        return kind;
    }

    Outcome get(const std::string& name) override {
        com::DISPID id = com::DISPID_VALUE;
        // An empty name reads DISPID_VALUE, the object's default member.
        if (!name.empty() && !dispid(name, &id)) return unknown();
        return invoke(object_.get(), id, com::DISPATCH_PROPERTYGET, {}, *marshaller_);
    }

    Outcome put(const std::string& name, const Value& value) override {
        com::DISPID id = com::DISPID_VALUE;
        if (!name.empty() && !dispid(name, &id)) return unknown();
        return invoke(object_.get(), id, com::DISPATCH_PROPERTYPUT, {value}, *marshaller_);
    }

    Outcome call(const std::string& name, const std::vector<Value>& args) override {
        com::DISPID id = com::DISPID_VALUE;
        if (!name.empty() && !dispid(name, &id)) return unknown();
        // METHOD together with PROPERTYGET lets the page call both methods and properties that
        // take arguments, such as Fields.Item(1).
        return invoke(object_.get(), id, com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args, *marshaller_);
    }

private:
    static Outcome unknown() {
        return Outcome::fail(com::DISP_E_UNKNOWNNAME, com::describeHResult(com::DISP_E_UNKNOWNNAME));
    }

    // Only successful lookups are cached, so an unknown name is looked up again each time it is
    // used.
    bool dispid(const std::string& name, com::DISPID* id) {
        auto it = ids_.find(name);
        if (it != ids_.end()) {
            *id = it->second;
            return true;
        }
        if (!lookUp(object_.get(), name, id)) return false;
        ids_.emplace(name, *id);
        return true;
    }

    // A method, or a property that needs arguments (Fields.Item), is called by the page.
    // A property whose arguments are all optional (Recordset.Fields) is read: the page
    // gets the object, whose default member answers when the page calls it.
    std::optional<Member> kindFromTypeInfo(com::DISPID id) {
        // Only the first type info, index 0, is consulted. No type info, or no matching
        // PropertyGet or method entry, gives nullopt.
        uint32_t count = 0;
        if (com::FAILED(object_->GetTypeInfoCount(&count)) || count == 0) return std::nullopt;
        com::ComPtr<com::ITypeInfo> info;
        if (com::FAILED(object_->GetTypeInfo(0, com::LOCALE_USER_DEFAULT, info.put())) || !info) return std::nullopt;
        com::TYPEATTR* attr = nullptr;
        if (com::FAILED(info->GetTypeAttr(&attr))) return std::nullopt;
        std::optional<Member> kind;
        // The loop stops at the first matching entry that decides a kind. A matching PropertyPut
        // entry leaves kind empty, so the search goes on.
        for (uint32_t i = 0; i < attr->cFuncs && !kind; ++i) {
            com::FUNCDESC* f = nullptr;
            if (com::FAILED(info->GetFuncDesc(i, &f))) continue;
            if (f->memid == id) {
                int inputs = 0;
                for (int16_t p = 0; p < f->cParams; ++p) {
                    const uint16_t flags = f->lprgelemdescParam[p].paramdesc.wParamFlags;
                    // Counts parameters the caller must pass. Example: Fields.Item(index) has one
                    // required input, so it is a Method; Fields has only a retval, so it is a
                    // Property.
                    if (!(flags & (com::PARAMFLAG_FRETVAL | com::PARAMFLAG_FOPT))) ++inputs;
                }
                if (f->invkind == com::InvokeKind::Method) kind = Member::Method;
                if (f->invkind == com::InvokeKind::PropertyGet) kind = inputs > 0 ? Member::Method : Member::Property;
            }
            info->ReleaseFuncDesc(f);
        }
        info->ReleaseTypeAttr(attr);
        return kind;
    }

    // Without type information: a member that cannot be read without arguments is a method.
    Member kindByProbe(com::DISPID id) {
        // The probe really reads the member, so a property's getter runs once here and its value
        // is thrown away. Any other outcome, success or another failure, counts as a property.
        com::DISPPARAMS none;
        com::Variant result;
        com::EXCEPINFO info;
        const HRESULT hr = object_->Invoke(id, com::GUID_NULL, com::LOCALE_USER_DEFAULT, com::DISPATCH_PROPERTYGET,
                                           &none, result.out(), &info, nullptr);
        com::clearExcepInfo(&info);
        const bool method = hr == com::DISP_E_MEMBERNOTFOUND || hr == com::DISP_E_BADPARAMCOUNT ||
                            hr == com::DISP_E_PARAMNOTOPTIONAL;
        return method ? Member::Method : Member::Property;
    }

    com::ComPtr<com::IDispatch> object_;
    std::shared_ptr<DispatchMarshaller> marshaller_;
    std::unordered_map<std::string, com::DISPID> ids_;
    std::unordered_map<std::string, Member> kinds_;
};

// An IDispatch over a page object: names get ids as they are asked for (JS
// names are case-sensitive); DISPID_VALUE is the object itself.
class PageDispatch final : public com::ComObject<PageDispatch, com::IDispatch> {
public:
    PageDispatch(PageObjectPtr page, std::shared_ptr<DispatchMarshaller> m)
        : page_(std::move(page)), marshaller_(std::move(m)) {}

    const PageObjectPtr& page() const { return page_; }

    // Reporting no type info makes automation callers bind by name through GetIDsOfNames.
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
        if (!names || !ids) return com::E_POINTER;
        for (uint32_t i = 0; i < count; ++i) {
            // Ids are 1-based positions in names_, so they never collide with DISPID_VALUE (0).
            // Names are never removed, so an id stays valid for the object's life. Example: "foo"
            // gets 1, "bar" gets 2, and "foo" again gets 1.
            gchar* utf8 = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(names[i]), -1, nullptr, nullptr, nullptr);
            const std::string name = utf8 ? utf8 : "";
            g_free(utf8);
            auto it = std::find(names_.begin(), names_.end(), name);
            if (it == names_.end()) it = names_.insert(names_.end(), name);
            ids[i] = static_cast<com::DISPID>(it - names_.begin()) + 1;
        }
        return com::S_OK;
    }
    HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                   com::VARIANT* result, com::EXCEPINFO* info, uint32_t*) override {
        // Negative ids, such as DISPID_PROPERTYPUT or other reserved ids, and ids never handed out
        // are rejected.
        if (id < 0 || static_cast<size_t>(id) > names_.size()) return com::DISP_E_MEMBERNOTFOUND;
        const std::string name = id == com::DISPID_VALUE ? std::string() : names_[static_cast<size_t>(id) - 1];
        std::vector<Value> args;
        const uint32_t n = params ? params->cArgs : 0;
        // Automation passes arguments last first; this restores call order.
        for (uint32_t i = 0; i < n; ++i) args.push_back(marshaller_->toValue(params->rgvarg[n - 1 - i]));

        Outcome o;
        // Picks the operation from flags and id. A put needs exactly one value. A pure METHOD
        // call, or calling the object itself with arguments, calls. A plain read of the object
        // itself gives its primitive. Anything else reads first.
        if (flags & (com::DISPATCH_PROPERTYPUT | com::DISPATCH_PROPERTYPUTREF)) {
            if (args.size() != 1) return com::DISP_E_BADPARAMCOUNT;
            o = page_->put(name, args[0]);
        } else if (flags == com::DISPATCH_METHOD || (id == com::DISPID_VALUE && !args.empty())) {
            o = page_->call(name, args);
        } else if (id == com::DISPID_VALUE && !(flags & com::DISPATCH_METHOD)) {
            // The object's default value: a host reading it as text or a number gets
            // what String(value) or Number(value) start from in the page.
            o = page_->primitive();
        } else {
            // Reached for named reads, and for id 0 with METHOD|PROPERTYGET and no arguments. In
            // that case a callable page object is called with no arguments; otherwise the object
            // itself is returned.
            o = name.empty() ? Outcome::of(page_) : page_->get(name);
            // Read-or-call: a function member is called, as script calls it.
            auto* fn = std::get_if<PageObjectPtr>(&o.value);
            if (o.ok() && (flags & com::DISPATCH_METHOD) && fn && *fn && (*fn)->callable()) {
                o = page_->call(name, args);
            } else if (o.ok() && !args.empty()) {
                return com::DISP_E_BADPARAMCOUNT;
            }
        }
        // Page errors travel as DISP_E_EXCEPTION with scode and description set, the form that
        // failure() above reads back.
        if (!o.ok()) {
            if (info) {
                *info = com::EXCEPINFO{};
                info->scode = o.error->number;
                info->bstrDescription = com::bstrFromUtf8(o.error->description);
            }
            return com::DISP_E_EXCEPTION;
        }
        // A null result means the caller wants no value back.
        if (!result) return com::S_OK;
        // Frees whatever the caller left in result before the new value is written.
        com::VariantClear(result);
        return marshaller_->toVariant(o.value, result);
    }

private:
    PageObjectPtr page_;
    std::shared_ptr<DispatchMarshaller> marshaller_;
    std::vector<std::string> names_;
};

namespace {

class DispatchExternal final : public ExternalHandler {
public:
    DispatchExternal(com::ComPtr<com::IDispatch> object, std::shared_ptr<DispatchMarshaller> m)
        : object_(std::move(object)), marshaller_(std::move(m)) {}

    // Ids are cached by name once found; unknown names are not cached and fail with
    // DISP_E_UNKNOWNNAME.
    Outcome invoke(const std::string& name, const std::vector<Value>& args) override {
        auto it = ids_.find(name);
        if (it == ids_.end()) {
            com::DISPID id = 0;
            if (!lookUp(object_.get(), name, &id))
                return Outcome::fail(com::DISP_E_UNKNOWNNAME, com::describeHResult(com::DISP_E_UNKNOWNNAME));
            it = ids_.emplace(name, id).first;
        }
        // The namespace qualifier is needed because this class's own invoke member hides the free
        // function.
        return platform::browser::invoke(object_.get(), it->second,
                                         com::DISPATCH_METHOD | com::DISPATCH_PROPERTYGET, args, *marshaller_);
    }

private:
    com::ComPtr<com::IDispatch> object_;
    std::shared_ptr<DispatchMarshaller> marshaller_;
    std::unordered_map<std::string, com::DISPID> ids_;
};

}  // namespace

// An OLE DATE counts days from 1899-12-30 in local wall time; 25569 days separate that date from
// 1970-01-01. Example: -1.25 is day -1 plus 0.25 forward, giving 06:00 on 1899-12-29.
double oleDateToJsTime(com::DATE d) {
    // The day count and the time of day (whose sign does not follow the day's before 1899-12-30).
    const double days = std::trunc(d);
    const double wallSeconds = (days - 25569.0) * 86400.0 + std::fabs(d - days) * 86400.0;
    GTimeZone* tz = g_time_zone_new_local();
    gint64 t = static_cast<gint64>(std::floor(wallSeconds));
    // Treats t as local standard time to find the zone interval in effect. Its offset, in seconds
    // east of UTC, is subtracted to reach UTC. Example: UTC+1 and d = 25569.5 give 43200 wall
    // seconds, 39600 UTC seconds, and 39,600,000 ms.
    const gint interval = g_time_zone_adjust_time(tz, G_TIME_TYPE_STANDARD, &t);
    // A failed lookup (interval -1) leaves the wall time unshifted.
    const double offset = interval >= 0 ? g_time_zone_get_offset(tz, interval) : 0;
    g_time_zone_unref(tz);
    return (wallSeconds - offset) * 1000.0;
}

com::DATE jsTimeToOleDate(double ms) {
    const double seconds = ms / 1000.0;
    GTimeZone* tz = g_time_zone_new_local();
    // The UTC instant fixes the interval directly; adding its offset gives local wall seconds.
    const gint interval =
        g_time_zone_find_interval(tz, G_TIME_TYPE_UNIVERSAL, static_cast<gint64>(std::floor(seconds)));
    const double offset = interval >= 0 ? g_time_zone_get_offset(tz, interval) : 0;
    g_time_zone_unref(tz);
    const double wallDays = (seconds + offset) / 86400.0 + 25569.0;
    if (wallDays >= 0) return wallDays;
    // Before the epoch the time of day counts forward from the (negative) day.
    const double day = std::floor(wallDays);
    return day - (wallDays - day);
}

// Different interface pointers to one object share one host object because the key is its IUnknown
// identity. If that query fails, the raw pointer is the key.
HostObjectPtr DispatchMarshaller::hostObjectFor(com::IDispatch* object) {
    com::ComPtr<com::IUnknown> identity;
    object->QueryInterface(com::IUnknown::kIid, identity.putVoid());
    com::IUnknown* key = identity ? identity.get() : object;
    auto it = hosts_.find(key);
    if (it != hosts_.end()) {
        // hosts_ holds weak references; a live entry is reused, so the page sees the same host
        // object for the same automation object.
        if (auto live = it->second.lock()) return live;
    }
    // Drop entries of objects that are gone before the table grows.
    for (auto e = hosts_.begin(); e != hosts_.end();) e = e->second.expired() ? hosts_.erase(e) : std::next(e);
    // Each host object holds the marshaller through shared_from_this, which needs the marshaller
    // to be owned by a shared_ptr and keeps it alive as long as any host object is.
    auto host = std::make_shared<DispatchHostObject>(com::ComPtr<com::IDispatch>(object), shared_from_this());
    hosts_[key] = host;
    return host;
}

Value DispatchMarshaller::toValue(const com::VARIANT& in) {
    const com::VARIANT& v = com::derefVariant(in);
    const bool byref = (v.vt & com::VT_BYREF) != 0;
    const com::VARTYPE type = v.vt & com::VT_TYPEMASK;
    // Arrays of any element type become undefined.
    if (v.vt & com::VT_ARRAY) return Undefined{};
    auto fits = [](auto x) {
        return x >= std::numeric_limits<int32_t>::min() && x <= std::numeric_limits<int32_t>::max();
    };
    switch (type) {
    case com::VT_EMPTY:
        return Undefined{};
    case com::VT_NULL:
        return Null{};
    case com::VT_BOOL:
        return (byref ? *v.pboolVal : v.boolVal) != com::VARIANT_FALSE;
    case com::VT_I1:
        return static_cast<int32_t>(byref ? *v.pcVal : v.cVal);
    case com::VT_UI1:
        return static_cast<int32_t>(byref ? *v.pbVal : v.bVal);
    case com::VT_I2:
        return static_cast<int32_t>(byref ? *v.piVal : v.iVal);
    case com::VT_UI2:
        return static_cast<int32_t>(byref ? *v.puiVal : v.uiVal);
    case com::VT_I4:
    case com::VT_INT:
        return byref ? *v.plVal : v.lVal;
    case com::VT_UI4:
    case com::VT_UINT: {
        const uint32_t x = byref ? *v.pulVal : v.ulVal;
        // Values above INT32_MAX become doubles. Example: 3000000000 becomes 3e9.
        return fits(int64_t{x}) ? Value(static_cast<int32_t>(x)) : Value(static_cast<double>(x));
    }
    case com::VT_I8: {
        const int64_t x = byref ? *v.pllVal : v.llVal;
        return fits(x) ? Value(static_cast<int32_t>(x)) : Value(static_cast<double>(x));
    }
    case com::VT_UI8: {
        const uint64_t x = byref ? *v.pullVal : v.ullVal;
        // The comparison is unsigned, so no large value can wrap into a negative int32.
        return x <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? Value(static_cast<int32_t>(x))
                                                                                : Value(static_cast<double>(x));
    }
    case com::VT_R4:
        return static_cast<double>(byref ? *v.pfltVal : v.fltVal);
    case com::VT_R8:
        return byref ? *v.pdblVal : v.dblVal;
    case com::VT_CY:
    case com::VT_DECIMAL: {
        com::Variant d;
        // Currency and decimal become doubles through VariantChangeType; a failed conversion gives
        // undefined.
        if (com::FAILED(com::VariantChangeType(&d, &v, 0, com::VT_R8))) return Undefined{};
        return d.dblVal;
    }
    case com::VT_DATE:
        return Date{oleDateToJsTime(byref ? *v.pdate : v.date)};
    case com::VT_BSTR:
        return com::bstrToUtf8(byref ? *v.pbstrVal : v.bstrVal);
    case com::VT_ERROR: {
        const com::SCODE code = byref ? *v.pscode : v.scode;
        // DISP_E_PARAMNOTFOUND is automation's mark for an omitted optional argument, so it maps
        // to undefined. Other codes pass as numbers.
        return code == com::DISP_E_PARAMNOTFOUND ? Value(Undefined{}) : Value(static_cast<int32_t>(code));
    }
    case com::VT_DISPATCH:
    case com::VT_UNKNOWN: {
        com::IUnknown* unknown = type == com::VT_DISPATCH ? (byref ? *v.ppdispVal : v.pdispVal)
                                                          : (byref ? *v.ppunkVal : v.punkVal);
        if (!unknown) return Null{};
        com::ComPtr<com::IDispatch> d;
        unknown->QueryInterface(com::IDispatch::kIid, d.putVoid());
        // An object without IDispatch cannot be reached late-bound, so it becomes undefined.
        if (!d) return Undefined{};
        // A page object that went out wrapped returns as the same page object, not as a host
        // object around its wrapper.
        if (auto* page = dynamic_cast<PageDispatch*>(d.get())) return page->page();
        return hostObjectFor(d.get());
    }
    default:
        return Undefined{};
    }
}

HRESULT DispatchMarshaller::toVariant(const Value& value, com::VARIANT* out) {
    return std::visit(
        [&](const auto& x) -> HRESULT {
            using T = std::decay_t<decltype(x)>;
            // Each branch starts from an empty variant; undefined stays VT_EMPTY.
            com::VariantInit(out);
            if constexpr (std::is_same_v<T, Undefined>) {
                return com::S_OK;
            } else if constexpr (std::is_same_v<T, Null>) {
                out->vt = com::VT_NULL;
            } else if constexpr (std::is_same_v<T, bool>) {
                out->vt = com::VT_BOOL;
                out->boolVal = com::toVariantBool(x);
            } else if constexpr (std::is_same_v<T, int32_t>) {
                out->vt = com::VT_I4;
                out->lVal = x;
            } else if constexpr (std::is_same_v<T, double>) {
                out->vt = com::VT_R8;
                out->dblVal = x;
            } else if constexpr (std::is_same_v<T, std::string>) {
                out->vt = com::VT_BSTR;
                out->bstrVal = com::bstrFromUtf8(x);
            } else if constexpr (std::is_same_v<T, Date>) {
                out->vt = com::VT_DATE;
                out->date = jsTimeToOleDate(x.ms);
            } else if constexpr (std::is_same_v<T, PageObjectPtr>) {
                if (!x) {
                    out->vt = com::VT_NULL;
                    return com::S_OK;
                }
                out->vt = com::VT_DISPATCH;
                // detach hands the new wrapper's reference to out, which then owns it.
                out->pdispVal = dispatchForPageObject(x, shared_from_this()).detach();
            } else {
                if (!x) {
                    out->vt = com::VT_NULL;
                    return com::S_OK;
                }
                auto* d = dynamic_cast<DispatchHostObject*>(x.get());
                // Only host objects that wrap automation objects can be passed; any other host
                // object is a type mismatch.
                if (!d) return com::DISP_E_TYPEMISMATCH;
                out->vt = com::VT_DISPATCH;
                out->pdispVal = d->dispatch();
                // out gets its own reference, since the caller will release it while the host
                // object keeps its own.
                out->pdispVal->AddRef();
            }
            return com::S_OK;
        },
        value);
}

// Keeps names in order of first appearance; a name listed more than once appears once.
std::vector<std::string> memberNamesOf(const com::InterfaceDesc& desc) {
    std::vector<std::string> names;
    for (const com::MemberDesc& m : desc.members) {
        std::string name(m.name);
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
    }
    return names;
}

std::shared_ptr<ExternalHandler> makeDispatchExternal(com::ComPtr<com::IDispatch> object,
                                                      std::shared_ptr<DispatchMarshaller> marshaller) {
    return std::make_shared<DispatchExternal>(std::move(object), std::move(marshaller));
}

com::ComPtr<com::IDispatch> dispatchForPageObject(PageObjectPtr object, std::shared_ptr<DispatchMarshaller> m) {
    return PageDispatch::create(std::move(object), std::move(m));
}

}  // namespace platform::browser
