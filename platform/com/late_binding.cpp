/*
 * Calls members by name: the name is resolved to a DISPID with GetIDsOfNames, the caller's
 * arguments are reversed into DISPPARAMS, and then Invoke runs. invokeByName returns the code
 * along with a text description; getProperty, putProperty and callMethod go through checked, which
 * turns a failure into a thrown ComError. dispatchOf takes the object out of a VARIANT and follows
 * a by-reference slot.
 */
#include "platform/com/late_binding.h"

#include <vector>

#include "platform/com/dispatch_invoker.h"

namespace com {

IDispatch* dispatchOf(const VARIANT& value) {
    const VARIANT& v = derefVariant(value);
    if (v.vt == VT_DISPATCH && v.pdispVal) return v.pdispVal;
    // In the by-reference case both the slot pointer and the object it points to must be non-null;
    // otherwise the call falls through to the type-mismatch throw.
    if (v.vt == (VT_DISPATCH | VT_BYREF) && v.ppdispVal && *v.ppdispVal) return *v.ppdispVal;
    throw ComError(DISP_E_TYPEMISMATCH, "Invalid variant operation");
}

HRESULT invokeByName(IDispatch* object, std::string_view name, uint16_t flags, std::span<const Variant> args,
                     Variant* result, std::string* description) {
    if (!object) return E_POINTER;
    Bstr wide(name);
    const OLECHAR* names[] = {wide.get()};
    DISPID id = DISPID_UNKNOWN;
    // Only one name is resolved, so no DISPIDs are requested for named arguments; on failure the
    // callee's own code is returned.
    HRESULT h = object->GetIDsOfNames(GUID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(h)) {
        if (description) *description = "Method '" + std::string(name) + "' not supported by automation object";
        return h;
    }
    // Shallow copies, last argument first: the callee only borrows them.
    std::vector<VARIANT> reversed;
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
    // A property put must mark its single value with DISPID_PROPERTYPUT as the one named argument;
    // gets and method calls pass no named arguments.
    DISPID named = DISPID_PROPERTYPUT;
    const bool put = flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    DISPPARAMS params{reversed.data(), put ? &named : nullptr, static_cast<uint32_t>(reversed.size()), put ? 1u : 0u};
    EXCEPINFO info;
    h = object->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, flags, &params, result, &info, nullptr);
    // With DISP_E_EXCEPTION the real failure is in EXCEPINFO: any deferred fill-in runs first,
    // then a failing scode replaces the generic code, and the callee's description is used ahead
    // of the system text.
    if (h == DISP_E_EXCEPTION) {
        if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
        if (FAILED(info.scode)) h = info.scode;
        if (description)
            *description = SysStringLen(info.bstrDescription) ? bstrToUtf8(info.bstrDescription) : describeHResult(h);
    } else if (FAILED(h) && description) {
        *description = describeHResult(h);
    }
    // Releases whatever strings the callee put into info, on every path after Invoke.
    clearExcepInfo(&info);
    return h;
}

namespace {

Variant checked(IDispatch* object, std::string_view name, uint16_t flags, std::span<const Variant> args) {
    Variant result;
    std::string description;
    HRESULT h = invokeByName(object, name, flags, args, &result, &description);
    if (FAILED(h)) throw ComError(h, description);
    return result;
}

}  // namespace

Variant getProperty(IDispatch* object, std::string_view name, std::span<const Variant> args) {
    // DISPATCH_METHOD is set as well, so a member that is a method and not a property can also be
    // read this way.
    return checked(object, name, DISPATCH_PROPERTYGET | DISPATCH_METHOD, args);
}

void putProperty(IDispatch* object, std::string_view name, const Variant& value) {
    checked(object, name, DISPATCH_PROPERTYPUT, {&value, 1});
}

Variant callMethod(IDispatch* object, std::string_view name, std::span<const Variant> args) {
    return checked(object, name, DISPATCH_METHOD, args);
}

}  // namespace com
