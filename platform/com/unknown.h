// IUnknown, the owning interface pointer ComPtr, and iidOf<T>() for interfaces that name
// their identifier as `static constexpr GUID kIid`.
#pragma once

#include <utility>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

struct IUnknown {
    static constexpr GUID kIid = makeGuid("{00000000-0000-0000-C000-000000000046}");

    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

template <class T>
constexpr const GUID& iidOf() {
    return T::kIid;
}

// Holds one reference to an interface; released on destruction.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference to `p`.
    explicit ComPtr(T* p) : p_(p) {
        if (p_) p_->AddRef();
    }
    ComPtr(const ComPtr& o) : ComPtr(o.p_) {}
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    ComPtr(ComPtr<U> o) : p_(o.detach()) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    // Adopts a reference the caller already owns (a fresh object, an out parameter).
    static ComPtr adopt(T* p) {
        ComPtr r;
        r.p_ = p;
        return r;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

    void reset() {
        if (p_) std::exchange(p_, nullptr)->Release();
    }
    // Gives the reference away to the caller (for out parameters).
    T* detach() { return std::exchange(p_, nullptr); }
    // Address for an out parameter; drops the current reference first.
    T** put() {
        reset();
        return &p_;
    }
    void** putVoid() { return reinterpret_cast<void**>(put()); }

    // QueryInterface for U; empty when the object does not support it.
    template <class U>
    ComPtr<U> as() const {
        ComPtr<U> r;
        if (p_) p_->QueryInterface(iidOf<U>(), r.putVoid());
        return r;
    }

    friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

private:
    T* p_ = nullptr;
};

// Stores an AddRef'ed copy of `p` into an out parameter (null-safe).
template <class T>
HRESULT copyOut(T* p, T** out) {
    if (!out) return E_POINTER;
    *out = p;
    if (p) p->AddRef();
    return S_OK;
}

}  // namespace com
