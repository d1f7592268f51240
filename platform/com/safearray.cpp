/*
 * Implements a subset of SAFEARRAY that supports only VT_UI1 and VT_VARIANT elements. Each array
 * is a heap header plus a calloc'd data buffer laid out with the first dimension varying fastest.
 * Variant elements are copied with VariantCopy on copy, get and put, and cleared on destroy, while
 * byte elements are copied raw. AccessData and UnaccessData keep a lock count, and Destroy refuses
 * to run while it is nonzero.
 */
#include "platform/com/safearray.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace com {

namespace {

// A size of 0 marks an unsupported element type, and SafeArrayCreate rejects it.
uint32_t elementSize(VARTYPE vt) {
    switch (vt) {
        case VT_UI1: return 1;
        case VT_VARIANT: return sizeof(VARIANT);
        default: return 0;
    }
}

// The element count is the product of every dimension's count, so any empty dimension makes the
// whole array empty.
size_t elementCount(const SAFEARRAY* psa) {
    size_t n = 1;
    for (uint16_t d = 0; d < psa->cDims; ++d) n *= psa->rgsabound[d].cElements;
    return n;
}

// Position of the element, first dimension varying fastest; -1 when out of bounds.
int64_t offsetOf(const SAFEARRAY* psa, const int32_t* indices) {
    // Example: with bounds {3 elements from 1} and {2 from 0}, indices (2, 1) give (2 − 1) × 1 +
    // (1 − 0) × 3 = 4.
    int64_t offset = 0;
    int64_t stride = 1;
    for (uint16_t d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& b = psa->rgsabound[d];
        int64_t i = static_cast<int64_t>(indices[d]) - b.lLbound;
        // The comparison is done in 64 bits, so an index below a negative lower bound, or past a
        // count near the uint32_t limit, is rejected and cannot wrap around.
        if (i < 0 || i >= b.cElements) return -1;
        offset += i * stride;
        stride *= b.cElements;
    }
    return offset;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, uint32_t cDims, const SAFEARRAYBOUND* bounds) {
    uint32_t size = elementSize(vt);
    if (size == 0 || cDims == 0 || cDims > kMaxSafeArrayDims || !bounds) return nullptr;
    auto psa = std::make_unique<SAFEARRAY>();
    psa->cDims = static_cast<uint16_t>(cDims);
    psa->cbElements = size;
    psa->vt = vt;
    for (uint32_t d = 0; d < cDims; ++d) psa->rgsabound[d] = bounds[d];
    size_t count = elementCount(psa.get());
    // An array with no elements gets no data buffer.
    if (count > 0) {
        // Zeroed memory is a valid array of Empty variants and of zero bytes.
        psa->pvData = std::calloc(count, size);
        // Returning here lets the unique_ptr free the header, so a failed allocation leaks
        // nothing.
        if (!psa->pvData) return nullptr;
    }
    return psa.release();
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, int32_t lowerBound, uint32_t count) {
    // The bound is built as element count then lower bound, the field order that SafeArrayCreate
    // copies.
    SAFEARRAYBOUND b{count, lowerBound};
    return SafeArrayCreate(vt, 1, &b);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (!psa) return S_OK;
    // A locked array is left completely intact and the error is returned.
    if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
    // The unique_ptr owns the header from here on, so it is freed when the function returns.
    std::unique_ptr<SAFEARRAY> owned(psa);
    if (psa->vt == VT_VARIANT) {
        auto* items = static_cast<VARIANT*>(psa->pvData);
        // Clearing each variant releases what it holds before the buffer itself is freed.
        for (size_t i = 0, n = elementCount(psa); i < n; ++i) VariantClear(&items[i]);
    }
    std::free(psa->pvData);
    return S_OK;
}

HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A null source is a success that yields a null copy.
    if (!psa) return S_OK;
    // The copy has the same element type and bounds, and its zeroed variants are valid targets for
    // VariantCopy.
    SAFEARRAY* copy = SafeArrayCreate(psa->vt, psa->cDims, psa->rgsabound);
    if (!copy) return E_OUTOFMEMORY;
    size_t n = elementCount(psa);
    if (psa->vt == VT_VARIANT) {
        auto* from = static_cast<const VARIANT*>(psa->pvData);
        auto* to = static_cast<VARIANT*>(copy->pvData);
        for (size_t i = 0; i < n; ++i) {
            HRESULT h = VariantCopy(&to[i], &from[i]);
            if (FAILED(h)) {
                // On a partial failure, destroying the copy clears the variants already copied
                // into it.
                SafeArrayDestroy(copy);
                return h;
            }
        }
    } else if (n > 0) {
        std::memcpy(copy->pvData, psa->pvData, n * psa->cbElements);
    }
    *out = copy;
    return S_OK;
}

uint32_t SafeArrayGetDim(const SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* vt) {
    if (!psa || !vt) return E_INVALIDARG;
    *vt = psa->vt;
    return S_OK;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, uint32_t nDim, int32_t* bound) {
    if (!psa || !bound) return E_INVALIDARG;
    // Dimensions are numbered from 1, and rgsabound is indexed from 0.
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    *bound = psa->rgsabound[nDim - 1].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, uint32_t nDim, int32_t* bound) {
    if (!psa || !bound) return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
    const SAFEARRAYBOUND& b = psa->rgsabound[nDim - 1];
    *bound = static_cast<int32_t>(static_cast<int64_t>(b.lLbound) + b.cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetElement(const SAFEARRAY* psa, const int32_t* indices, void* out) {
    if (!psa || !indices || !out) return E_INVALIDARG;
    int64_t at = offsetOf(psa, indices);
    if (at < 0) return DISP_E_BADINDEX;
    if (psa->vt == VT_VARIANT) {
        auto* dest = static_cast<VARIANT*>(out);
        // out is initialised first so VariantCopy does not treat the caller's uninitialised memory
        // as a value; the caller owns the copy.
        VariantInit(dest);
        return VariantCopy(dest, static_cast<const VARIANT*>(psa->pvData) + at);
    }
    // A byte element is copied as cbElements raw bytes at the element's offset.
    std::memcpy(out, static_cast<const unsigned char*>(psa->pvData) + at * psa->cbElements, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const int32_t* indices, const void* value) {
    if (!psa || !indices || !value) return E_INVALIDARG;
    int64_t at = offsetOf(psa, indices);
    if (at < 0) return DISP_E_BADINDEX;
    if (psa->vt == VT_VARIANT)
        return VariantCopy(static_cast<VARIANT*>(psa->pvData) + at, static_cast<const VARIANT*>(value));
    std::memcpy(static_cast<unsigned char*>(psa->pvData) + at * psa->cbElements, value, psa->cbElements);
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data) {
    if (!psa || !data) return E_INVALIDARG;
    // Every access raises the lock count and must be paired with SafeArrayUnaccessData; until then
    // SafeArrayDestroy returns DISP_E_ARRAYISLOCKED.
    ++psa->cLocks;
    *data = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    if (!psa) return E_INVALIDARG;
    // An unaccess without a matching access returns E_UNEXPECTED and leaves the count at zero.
    if (psa->cLocks == 0) return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

}  // namespace com
