/*
 * Resolves late-bound names and calls against an InterfaceDesc and runs the chosen member through
 * its thunk. Member names are matched without regard to ASCII case, and parameter names resolve to
 * their positions. dispInvoke picks the member by DISPID and invoke flags and places each declared
 * input from DISPPARAMS into a ParamSlot. It then calls the thunk with one VARIANT pointer per
 * parameter and turns a failure into EXCEPINFO from the thread's error information.
 */
#include "platform/com/dispatch_invoker.h"

#include <vector>

#include "platform/com/coercion.h"
#include "platform/com/error_info.h"

namespace com {

namespace {

// Folds ASCII capitals only: 'N' plus 32 gives 'n', while characters outside A–Z compare exactly.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool sameName(std::u16string_view a, std::string_view b) {
    // Member and parameter names are ASCII identifiers.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (fold(a[i]) != fold(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A put request only meets put members and a get or method request only the others, each needing a
// bit in common: flags 3 (method or get) match a getter of kind 2, since 2 & 3 & 3 is 2.
bool matches(const MemberDesc& m, uint16_t flags) {
    uint16_t kind = static_cast<uint16_t>(m.kind);
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF))
        return kind & flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF);
    return kind & flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET);
}

// The storage of one declared parameter while the call runs.
struct ParamSlot {
    Variant value;   // a coerced copy, or the retval's typed value
    VARIANT ref{};   // VT_BYREF form handed to the thunk
    VARIANT* passed = nullptr;
};

// Points `slot.ref` at the storage a by-reference parameter of base type `base` should use.
HRESULT bindByRef(ParamSlot& slot, VARIANT& arg, VARTYPE base) {
    VARIANT* target = nullptr;
    if (base == VT_VARIANT) {
        // One level of VARIANT reference is followed so the member writes into the caller's own
        // variant.
        target = arg.vt == (VT_VARIANT | VT_BYREF) ? arg.pvarVal : &arg;
        slot.ref.vt = VT_VARIANT | VT_BYREF;
        slot.ref.pvarVal = target;
        slot.passed = &slot.ref;
        return S_OK;
    }
    if (arg.vt == (base | VT_BYREF)) {
        slot.passed = &arg;
        return S_OK;
    }
    if (arg.vt == (VT_VARIANT | VT_BYREF) && arg.pvarVal && arg.pvarVal->vt == base) {
        target = arg.pvarVal;
    } else if (arg.vt & VT_BYREF) {
        return DISP_E_TYPEMISMATCH;
    } else {
        // A value where a reference was declared: the member works on a coerced copy.
        HRESULT h = VariantChangeType(&slot.value, &arg, 0, base);
        if (FAILED(h)) return h;
        target = &slot.value;
    }
    slot.ref.vt = base | VT_BYREF;
    // llVal begins the value union, so its address serves as the reference for any base type.
    slot.ref.byref = &target->llVal;
    slot.passed = &slot.ref;
    return S_OK;
}

HRESULT bindValue(ParamSlot& slot, VARIANT& arg, VARTYPE vt) {
    const VARIANT& value = derefVariant(arg);
    if (vt == VT_VARIANT || value.vt == vt) {
        // Lent as is: [in] parameters are never freed by the member.
        slot.passed = const_cast<VARIANT*>(&value);
        return S_OK;
    }
    // A different type is coerced into the slot's own value, and the member sees that copy.
    HRESULT h = VariantChangeType(&slot.value, &value, 0, vt);
    if (FAILED(h)) return h;
    slot.passed = &slot.value;
    return S_OK;
}

}  // namespace

const MemberDesc* findMember(const InterfaceDesc& desc, DISPID id, uint16_t flags) {
    // The first match in declaration order wins; a getter and setter sharing one DISPID are told
    // apart by the flags.
    for (const MemberDesc& m : desc.members)
        if (m.dispid == id && matches(m, flags)) return &m;
    return nullptr;
}

const MemberDesc* findMemberByName(const InterfaceDesc& desc, std::u16string_view name) {
    for (const MemberDesc& m : desc.members)
        if (sameName(name, m.name)) return &m;
    return nullptr;
}

HRESULT dispGetIDsOfNames(const InterfaceDesc& desc, const OLECHAR* const* names, uint32_t count, DISPID* ids) {
    if (!names || !ids) return E_POINTER;
    if (count == 0) return S_OK;
    // Every entry starts as DISPID_UNKNOWN, so a name left unmatched keeps it even when the member
    // is found.
    for (uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    const MemberDesc* m = names[0] ? findMemberByName(desc, names[0]) : nullptr;
    if (!m) return DISP_E_UNKNOWNNAME;
    ids[0] = m->dispid;
    HRESULT result = S_OK;
    for (uint32_t i = 1; i < count; ++i) {
        // A parameter's DISPID is its index, which is how dispInvoke reads named arguments:
        // {"Add", "b"} gives Add's DISPID then 1 when b is the second parameter.
        for (uint16_t p = 0; p < m->paramCount && names[i]; ++p)
            if (sameName(names[i], m->paramName(p))) ids[i] = p;
        if (ids[i] == DISPID_UNKNOWN) result = DISP_E_UNKNOWNNAME;
    }
    return result;
}

void fillExcepInfo(HRESULT code, EXCEPINFO* info) {
    clearExcepInfo(info);
    info->scode = code;
    IErrorInfo* raw = nullptr;
    if (GetErrorInfo(0, &raw) == S_OK) {
        auto error = ComPtr<IErrorInfo>::adopt(raw);
        error->GetDescription(&info->bstrDescription);
        error->GetSource(&info->bstrSource);
        error->GetHelpFile(&info->bstrHelpFile);
        error->GetHelpContext(&info->dwHelpContext);
    }
    // A member that left no description gets the system text for its code.
    if (SysStringLen(info->bstrDescription) == 0) {
        SysFreeString(info->bstrDescription);
        info->bstrDescription = bstrFromUtf8(describeHResult(code));
    }
}

HRESULT dispInvoke(const InterfaceDesc& desc, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr) {
    if (!params) return E_INVALIDARG;
    if (result) VariantClear(result);  // VARIANTs are always initialised here, so a held value is freed
    const MemberDesc* m = findMember(desc, id, flags);
    if (!m || !m->thunk) return DISP_E_MEMBERNOTFOUND;

    bool isPut = m->kind == InvokeKind::PropertyPut || m->kind == InvokeKind::PropertyPutRef;
    if (params->cNamedArgs > params->cArgs || (params->cNamedArgs > 0 && !params->rgdispidNamedArgs))
        return E_INVALIDARG;
    // A put carries its new value as exactly one named argument tagged DISPID_PROPERTYPUT.
    if (isPut && (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_PARAMNOTFOUND;
    if (params->cArgs > 0 && !params->rgvarg) return E_INVALIDARG;

    const uint16_t inputs = m->inputCount();
    uint16_t required = inputs;
    while (required > 0 && (m->paramFlags(required - 1) & PARAMFLAG_FOPT)) --required;
    if (params->cArgs > inputs) return DISP_E_BADPARAMCOUNT;
    if (params->cNamedArgs == 0 && params->cArgs < required) return DISP_E_BADPARAMCOUNT;

    // rgvarg holds the named arguments first (in the order of rgdispidNamedArgs), then the
    // positional ones last-first; a put's value is its one named argument.
    const uint32_t positional = params->cArgs - params->cNamedArgs;
    std::vector<int64_t> namedAt(inputs, -1);
    if (!isPut) {
        for (uint32_t j = 0; j < params->cNamedArgs; ++j) {
            const DISPID named = params->rgdispidNamedArgs[j];
            // A name must point past the positional arguments, within the inputs and at most once:
            // with cArgs 3 and one named argument, positional is 2, so naming parameter 1 fails
            // here.
            if (named < static_cast<DISPID>(positional) || named >= inputs || namedAt[named] >= 0) {
                if (argErr) *argErr = j;
                return DISP_E_PARAMNOTFOUND;
            }
            namedAt[named] = j;
        }
    }
    // With cArgs 3 and one named argument, parameter 0 reads rgvarg[2], parameter 1 rgvarg[1] and
    // the named one rgvarg[0]; a put's value is rgvarg[0].
    auto argIndex = [&](uint16_t i) -> int64_t {
        if (isPut && i == inputs - 1) return 0;
        if (i < positional) return static_cast<int64_t>(params->cArgs) - 1 - i;
        return namedAt[i];
    };

    std::vector<ParamSlot> slots(m->paramCount);
    std::vector<VARIANT*> args(m->paramCount);
    Variant missing = Variant::fromError(DISP_E_PARAMNOTFOUND);
    for (uint16_t i = 0; i < inputs; ++i) {
        const VARTYPE vt = m->paramTypes[i];
        const int64_t at = argIndex(i);
        VARIANT& arg = at >= 0 ? params->rgvarg[at] : missing;
        // Only optional VARIANT parameters may be left out; they receive the error VARIANT
        // standing for a missing argument.
        if (at < 0 && (i < required || (vt & ~VT_BYREF) != VT_VARIANT)) return DISP_E_PARAMNOTOPTIONAL;
        HRESULT h = (vt & VT_BYREF) ? bindByRef(slots[i], arg, vt & ~VT_BYREF) : bindValue(slots[i], arg, vt);
        if (FAILED(h)) {
            if (argErr && at >= 0) *argErr = static_cast<uint32_t>(at);
            return h;
        }
        args[i] = slots[i].passed;
    }

    Variant localResult;
    // Without a caller result the retval still has a place to land, localResult.
    VARIANT* retTarget = result ? result : &localResult;
    if (m->hasRetval()) {
        ParamSlot& slot = slots[m->paramCount - 1];
        VARTYPE base = m->paramTypes[m->paramCount - 1] & ~VT_BYREF;
        slot.ref.vt = base | VT_BYREF;
        if (base == VT_VARIANT) {
            slot.ref.pvarVal = retTarget;
        } else {
            // A typed retval is written into the slot's value and moved to the result only after
            // success; a VARIANT retval is written to the result directly.
            slot.value.vt = base;  // zero value of the declared type
            slot.ref.byref = &slot.value.llVal;
        }
        args[m->paramCount - 1] = &slot.ref;
    }

    // Clears stale error information so only what this member reports reaches EXCEPINFO.
    SetErrorInfo(0, nullptr);
    HRESULT h;
    try {
        h = m->thunk(self, args.data());
    } catch (const std::exception& e) {
        h = reportError(E_UNEXPECTED, {e.what(), std::string(desc.name), desc.iid, {}, 0});
    }

    if (FAILED(h)) {
        VariantClear(retTarget);
        if (!excepInfo) return h;
        fillExcepInfo(h, excepInfo);
        return DISP_E_EXCEPTION;
    }
    if (m->hasRetval() && (m->paramTypes[m->paramCount - 1] & ~VT_BYREF) != VT_VARIANT)
        slots[m->paramCount - 1].value.detach(retTarget);
    return h;
}

}  // namespace com
