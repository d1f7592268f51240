// SAFEARRAY: the 1- or 2-dimensional arrays a VARIANT carries (bytes of a binary field,
// the VARIANT grid of a recordset's GetRows). Elements are VT_UI1 or VT_VARIANT.
#pragma once

#include "platform/com/variant.h"

namespace com {

struct SAFEARRAYBOUND {
    uint32_t cElements = 0;
    int32_t lLbound = 0;
};

// Bounds are kept in dimension order: rgsabound[0] is dimension 1 (the leftmost index).
struct SAFEARRAY {
    uint16_t cDims = 0;
    uint16_t fFeatures = 0;
    uint32_t cbElements = 0;
    uint32_t cLocks = 0;
    void* pvData = nullptr;
    SAFEARRAYBOUND rgsabound[2];
    VARTYPE vt = VT_EMPTY;
};

inline constexpr uint16_t kMaxSafeArrayDims = 2;

// nullptr for an unsupported element type or dimension count.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count);
// Frees the array and what its VARIANT elements own; DISP_E_ARRAYISLOCKED while accessed.
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out);
uint32_t SafeArrayGetDim(const SAFEARRAY* psa);
HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt);
// nDim counts from 1.
HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, uint32_t nDim, int32_t* bound);
HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, uint32_t nDim, int32_t* bound);
// indices holds one index per dimension, in dimension order. Elements are copied
// in and out (a VARIANT element with VariantCopy).
HRESULT SafeArrayGetElement(const SAFEARRAY* psa, const int32_t* indices, void* out);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, const int32_t* indices, const void* value);
// Direct access to the elements, first dimension varying fastest.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

}  // namespace com
