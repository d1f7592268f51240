// ComObject: the reference-counted base for objects implementing one or more interfaces.
// Interfaces name their identifier (`kIid`) and parent (`using Base = ...`); implementation
// mixins such as DispatchImpl name the interface they implement as `using Interface = ...`.
#pragma once

#include <atomic>
#include <tuple>
#include <type_traits>

#include "platform/com/dispatch.h"

namespace com {

namespace detail {

template <class T, class = void>
struct InterfaceOf {
    using type = T;
};
template <class T>
struct InterfaceOf<T, std::void_t<typename T::Interface>> {
    using type = typename T::Interface;
};

template <class T, class = void>
struct HasBase : std::false_type {};
template <class T>
struct HasBase<T, std::void_t<typename T::Base>> : std::true_type {};

// Walks T's chain of parents (T, T::Base, ...) and answers the pointer for `iid`. IDispatch
// is found even when an interface forgot to name it as its Base (it would inherit its
// parent's Base and skip a level).
template <class T>
void* findInChain(T* p, REFIID iid) {
    if (iid == T::kIid) return p;
    if constexpr (std::is_base_of_v<IDispatch, T>)
        if (iid == IDispatch::kIid) return static_cast<IDispatch*>(p);
    if constexpr (HasBase<T>::value) return findInChain<typename T::Base>(p, iid);
    return nullptr;
}

}  // namespace detail

template <class Derived, class... Parts>
class ComObject : public Parts... {
    static_assert(sizeof...(Parts) > 0, "a COM object implements at least one interface");
    using First = std::tuple_element_t<0, std::tuple<Parts...>>;

public:
    // Makes a new object holding one reference.
    template <class... Args>
    static ComPtr<Derived> create(Args&&... args) {
        return ComPtr<Derived>(new Derived(std::forward<Args>(args)...));
    }

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::kIid) {
            *object = unknown();
        } else {
            (void)((*object = findPart<Parts>(iid)) || ...);
            if (!*object) *object = static_cast<Derived*>(this)->queryExtraInterface(iid);
        }
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }

    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) {
            // References taken and dropped while the object is being destroyed (a sink
            // answering its last event) must not bring the count to zero a second time.
            refs_.store(kDestroying, std::memory_order_relaxed);
            delete static_cast<Derived*>(this);
        }
        return left;
    }

    // The object's identity: the IUnknown that QueryInterface answers.
    IUnknown* unknown() {
        return static_cast<IUnknown*>(static_cast<typename detail::InterfaceOf<First>::type*>(static_cast<First*>(this)));
    }

protected:
    ComObject() = default;
    virtual ~ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Derived classes may answer further identifiers (e.g. a private one naming the class).
    void* queryExtraInterface(REFIID) { return nullptr; }

private:
    template <class Part>
    void* findPart(REFIID iid) {
        using I = typename detail::InterfaceOf<Part>::type;
        return detail::findInChain<I>(static_cast<I*>(static_cast<Part*>(this)), iid);
    }

    static constexpr ULONG kDestroying = 1u << 30;
    std::atomic<ULONG> refs_{0};
};

}  // namespace com
