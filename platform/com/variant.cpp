/*
 * Lifetime functions for VARIANT and the Variant wrapper built on them. VariantClear frees what
 * the tag says the union owns. VariantCopy builds a full copy before it releases the destination.
 * VariantCopyInd first turns a VT_BYREF value into a borrowed plain one, then reuses VariantCopy.
 * Variant's constructors, moves and assignments keep one owner per BSTR, interface reference or
 * array by resetting each source to Empty with VariantInit.
 */
#include "platform/com/variant.h"

#include <new>
#include <utility>

#include "platform/com/dispatch.h"
#include "platform/com/safearray.h"

namespace com {

void VariantInit(VARIANT* v) {
    v->vt = VT_EMPTY;
    v->wReserved1 = v->wReserved2 = v->wReserved3 = 0;
    v->llVal = 0;
}

HRESULT VariantClear(VARIANT* v) {
    if (!v) return E_INVALIDARG;
    // VT_BYREF values point at storage owned elsewhere, so nothing is freed for them; only the tag
    // is reset.
    if (!(v->vt & VT_BYREF)) {
        if (v->vt & VT_ARRAY) {
            HRESULT h = SafeArrayDestroy(v->parray);
            // A failing destroy returns before VariantInit, so the variant keeps its tag and
            // array.
            if (FAILED(h)) return h;
        } else {
            switch (v->vt) {
                case VT_BSTR: SysFreeString(v->bstrVal); break;
                case VT_DISPATCH:
                case VT_UNKNOWN:
                    if (v->punkVal) v->punkVal->Release();
                    break;
                default: break;
            }
        }
    }
    VariantInit(v);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    if (dest == src) return S_OK;
    // The copy is built in a local first, so on any failure `dest` keeps its old value.
    VARIANT copy = *src;
    if (!(src->vt & VT_BYREF)) {
        if (src->vt & VT_ARRAY) {
            HRESULT h = SafeArrayCopy(src->parray, &copy.parray);
            if (FAILED(h)) return h;
        } else if (src->vt == VT_BSTR && src->bstrVal) {
            copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (!copy.bstrVal) return E_OUTOFMEMORY;
        } else if ((src->vt == VT_DISPATCH || src->vt == VT_UNKNOWN) && src->punkVal) {
            // The copy shares the object pointer; this extra reference belongs to it.
            src->punkVal->AddRef();
        }
    }
    VariantClear(dest);
    *dest = copy;
    return S_OK;
}

const VARIANT& derefVariant(const VARIANT& v) {
    const VARIANT* p = &v;
    while (p->vt == (VT_BYREF | VT_VARIANT) && p->pvarVal) p = p->pvarVal;
    return *p;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* src) {
    if (!dest || !src) return E_INVALIDARG;
    const VARIANT& v = derefVariant(*src);
    if (!(v.vt & VT_BYREF)) return VariantCopy(dest, &v);
    if (!v.byref) return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    // Example: VT_BYREF|VT_I4 pointing at 7 gives a borrowed VT_I4 holding 7, which VariantCopy
    // then writes to `dest`.
    VARTYPE base = v.vt & ~VT_BYREF;
    value.vt = base;
    if (base & VT_ARRAY) {
        value.parray = *v.pparray;
    } else {
        switch (base) {
            case VT_I1: value.cVal = *v.pcVal; break;
            case VT_UI1: value.bVal = *v.pbVal; break;
            case VT_I2: value.iVal = *v.piVal; break;
            case VT_UI2: value.uiVal = *v.puiVal; break;
            case VT_I4:
            case VT_INT: value.lVal = *v.plVal; break;
            case VT_UI4:
            case VT_UINT: value.ulVal = *v.pulVal; break;
            case VT_I8: value.llVal = *v.pllVal; break;
            case VT_UI8: value.ullVal = *v.pullVal; break;
            case VT_R4: value.fltVal = *v.pfltVal; break;
            case VT_R8: value.dblVal = *v.pdblVal; break;
            case VT_DATE: value.date = *v.pdate; break;
            case VT_CY: value.cyVal = *v.pcyVal; break;
            case VT_BOOL: value.boolVal = *v.pboolVal; break;
            case VT_ERROR: value.scode = *v.pscode; break;
            case VT_BSTR: value.bstrVal = *v.pbstrVal; break;
            case VT_DISPATCH:
            case VT_UNKNOWN: value.punkVal = *v.ppunkVal; break;
            case VT_DECIMAL: value.decVal = *v.pdecVal; value.vt = VT_DECIMAL; break;
            // Any other base type is rejected, and `dest` is left untouched.
            default: return DISP_E_BADVARTYPE;
        }
    }
    // `value` borrows the referenced storage; VariantCopy makes the owned copy.
    return VariantCopy(dest, &value);
}

Variant::Variant(std::string_view utf8) {
    vt = VT_BSTR;
    bstrVal = bstrFromUtf8(utf8);
}

Variant::Variant(std::u16string_view text) {
    vt = VT_BSTR;
    bstrVal = Bstr(text).release();
}

Variant::Variant(IDispatch* object) {
    vt = VT_DISPATCH;
    pdispVal = object;
    if (object) object->AddRef();
}

Variant::Variant(IUnknown* object) {
    vt = VT_UNKNOWN;
    punkVal = object;
    if (object) object->AddRef();
}

Variant Variant::fromDate(DATE d) {
    Variant v;
    v.vt = VT_DATE;
    v.date = d;
    return v;
}

Variant Variant::fromError(SCODE code) {
    Variant v;
    v.vt = VT_ERROR;
    v.scode = code;
    return v;
}

Variant Variant::adopt(VARIANT* v) {
    Variant r;
    static_cast<VARIANT&>(r) = *v;
    VariantInit(v);
    return r;
}

Variant::Variant(const Variant& o) : Variant(static_cast<const VARIANT&>(o)) {}

Variant::Variant(const VARIANT& o) {
    HRESULT h = VariantCopy(this, &o);
    // The default member initialisers make `this` Empty, so VariantCopy's clear of the destination
    // frees nothing; a failed copy surfaces as std::bad_alloc.
    if (FAILED(h)) throw std::bad_alloc();
}

// Bitwise take of the value; resetting `o` to Empty leaves a single owner to clear it.
Variant::Variant(Variant&& o) noexcept : VARIANT(o) { VariantInit(&o); }

Variant& Variant::operator=(const Variant& o) {
    if (this != &o) {
        // Copy first, then move in: if the copy throws, *this keeps its value.
        Variant copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Variant& Variant::operator=(Variant&& o) noexcept {
    if (this != &o) {
        VariantClear(this);
        static_cast<VARIANT&>(*this) = o;
        VariantInit(&o);
    }
    return *this;
}

void Variant::detach(VARIANT* out) {
    *out = *this;
    VariantInit(this);
}

void clearExcepInfo(EXCEPINFO* info) {
    if (!info) return;
    SysFreeString(info->bstrSource);
    SysFreeString(info->bstrDescription);
    SysFreeString(info->bstrHelpFile);
    *info = EXCEPINFO{};
}

}  // namespace com
