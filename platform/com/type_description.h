// The constexpr description of an automation interface, from which IDispatch, ITypeInfo and
// registration are generated. One table per interface, members in v-table order:
//
//   inline constexpr MemberDesc kCalcMembers[] = {
//       method<&ICalc::Add>(0xC9, "Add", "A,B,Sum", {.retval = true}),
//       propget<&ICalc::get_Title>(0xCA, "Title", "Value"),
//       propput<&ICalc::put_Title>(0xCA, "Title", "Value"),
//   };
//   inline constexpr InterfaceDesc kCalcDesc{"ICalc", ICalc::kIid, kCalcMembers, "Calculator"};
//
// Parameter types come from the member's C++ signature (int32_t -> I4, BSTR, VARIANT_BOOL ->
// BOOL, VARIANT, VARIANT* -> VARIANT byref, ...); names and [in,out]/[retval]/optional flags
// from the table.
#pragma once

#include <cstring>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "platform/com/dispatch.h"

namespace com {

enum class InvokeKind : uint16_t { Method = 1, PropertyGet = 2, PropertyPut = 4, PropertyPutRef = 8 };

inline constexpr uint16_t PARAMFLAG_NONE = 0;
inline constexpr uint16_t PARAMFLAG_FIN = 0x1;
inline constexpr uint16_t PARAMFLAG_FOUT = 0x2;
inline constexpr uint16_t PARAMFLAG_FRETVAL = 0x8;
inline constexpr uint16_t PARAMFLAG_FOPT = 0x10;

inline constexpr uint16_t FUNCFLAG_FRESTRICTED = 0x1;
inline constexpr uint16_t FUNCFLAG_FSOURCE = 0x2;
inline constexpr uint16_t FUNCFLAG_FBINDABLE = 0x4;
inline constexpr uint16_t FUNCFLAG_FHIDDEN = 0x40;

inline constexpr uint16_t TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr uint16_t TYPEFLAG_FCANCREATE = 0x2;
inline constexpr uint16_t TYPEFLAG_FHIDDEN = 0x10;
inline constexpr uint16_t TYPEFLAG_FCONTROL = 0x20;
inline constexpr uint16_t TYPEFLAG_FDUAL = 0x40;
inline constexpr uint16_t TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr uint16_t TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr uint16_t TYPEFLAG_FRESTRICTED = 0x200;
inline constexpr uint16_t TYPEFLAG_FDISPATCHABLE = 0x1000;

inline constexpr uint16_t LIBFLAG_FRESTRICTED = 0x1;
inline constexpr uint16_t LIBFLAG_FCONTROL = 0x2;
inline constexpr uint16_t LIBFLAG_FHIDDEN = 0x4;

inline constexpr int32_t IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr int32_t IMPLTYPEFLAG_FSOURCE = 0x2;

// A dual interface: dispatchable, OLE automation, dual (0x1140).
inline constexpr uint16_t kDualInterfaceFlags = TYPEFLAG_FDISPATCHABLE | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDUAL;
// A creatable control class (0x22).
inline constexpr uint16_t kControlClassFlags = TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL;

// Calls the member on `self` (the interface pointer) with one prepared VARIANT per declared
// parameter: the declared type itself, or VT_BYREF with `byref` pointing at the storage.
using MemberThunk = HRESULT (*)(void* self, VARIANT* const* args);

struct TypeDefDesc;
struct InterfaceDesc;
struct CoclassDesc;
struct LibraryDesc;

// A named type of a type library: an enum or alias (TypeDefDesc), an interface or a
// class. Members name it where their declared type is more than the VARTYPE the call
// carries (an enum travels as I4, OLE_COLOR as UI4, IFontDisp* as a dispatch pointer).
struct TypeRef {
    const TypeDefDesc* typeDef = nullptr;
    const InterfaceDesc* iface = nullptr;
    const CoclassDesc* coclass = nullptr;

    constexpr TypeRef() = default;
    constexpr TypeRef(const TypeDefDesc& t) : typeDef(&t) {}
    constexpr TypeRef(const InterfaceDesc& i) : iface(&i) {}
    constexpr TypeRef(const CoclassDesc& c) : coclass(&c) {}
    constexpr explicit operator bool() const { return typeDef || iface || coclass; }
    friend constexpr bool operator==(const TypeRef&, const TypeRef&) = default;
};

struct MemberOptions {
    bool retval = false;         // the last parameter is [out, retval]
    bool hidden = false;         // FUNCFLAG_FHIDDEN
    bool restricted = false;     // FUNCFLAG_FRESTRICTED
    uint32_t inOutMask = 0;      // bit i: parameter i is [in, out]
    uint32_t outMask = 0;        // bit i: parameter i is [out] only, not the retval
    uint32_t optionalMask = 0;   // bit i: parameter i may be left out (VARIANT parameters only)
    uint32_t pointerToPointerMask = 0;  // bit i: parameter i's VT_BYREF is two pointers (void**)
    std::string_view doc = {};
    TypeRef valueType = {};      // the declared type of the last parameter (a property's value)
    VARTYPE result = VT_HRESULT;  // what the v-table function answers (IUnknown's counts differ)
};

struct MemberDesc {
    std::string_view name;
    DISPID dispid = 0;
    InvokeKind kind = InvokeKind::Method;
    std::string_view paramNames;  // comma-separated, all parameters including the retval
    const VARTYPE* paramTypes = nullptr;
    uint16_t paramCount = 0;
    MemberOptions options;
    MemberThunk thunk = nullptr;     // null for members of pure dispinterfaces (events)
    int (*vtableSlot)() = nullptr;   // the member function's v-table slot, for order checks

    constexpr bool hasRetval() const { return options.retval && paramCount > 0; }
    // Parameters a caller passes (all but the retval).
    constexpr uint16_t inputCount() const { return paramCount - (hasRetval() ? 1 : 0); }
    constexpr uint16_t paramFlags(uint16_t i) const {
        if (hasRetval() && i == paramCount - 1) return PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
        if (options.outMask & (1u << i)) return PARAMFLAG_FOUT;
        uint16_t f = PARAMFLAG_FIN;
        if (options.inOutMask & (1u << i)) f |= PARAMFLAG_FOUT;
        if (options.optionalMask & (1u << i)) f |= PARAMFLAG_FOPT;
        return f;
    }
    constexpr uint16_t funcFlags() const {
        return (options.hidden ? FUNCFLAG_FHIDDEN : 0) | (options.restricted ? FUNCFLAG_FRESTRICTED : 0);
    }
    // The i-th name of paramNames (empty when not given).
    constexpr std::string_view paramName(uint16_t i) const {
        std::string_view rest = paramNames;
        for (uint16_t k = 0; k < i; ++k) {
            size_t comma = rest.find(',');
            if (comma == std::string_view::npos) return {};
            rest.remove_prefix(comma + 1);
        }
        return rest.substr(0, rest.find(','));
    }
};

// An interface as its type information shows it, in one of three kinds: a dual interface
// (TYPEFLAG_FDUAL: a dispatch view and, behind it, a v-table view), a dispinterface (only a
// dispatch view), or a plain v-table interface (no TYPEFLAG_FDISPATCHABLE: stdole's IUnknown
// and IDispatch). Every interface but IUnknown derives from another: IDispatch, unless `base`
// names another.
struct InterfaceDesc {
    std::string_view name;
    GUID iid;
    std::span<const MemberDesc> members;
    std::string_view doc = {};
    uint16_t typeFlags = kDualInterfaceFlags;
    bool dispinterfaceOnly = false;  // a source (event) interface: no v-table of its own
    uint16_t majorVersion = 1;
    uint16_t minorVersion = 0;
    const LibraryDesc* library = nullptr;  // the library that declares it, when it has one
    const InterfaceDesc* base = nullptr;

    constexpr bool dual() const { return typeFlags & TYPEFLAG_FDUAL; }
    constexpr bool vtableOnly() const { return !(typeFlags & TYPEFLAG_FDISPATCHABLE); }
};

struct CoclassDesc {
    std::string_view name;
    GUID clsid;
    const InterfaceDesc* defaultInterface = nullptr;
    const InterfaceDesc* sourceInterface = nullptr;  // the default event interface, if any
    std::string_view doc = {};
    uint16_t typeFlags = kControlClassFlags;
    const LibraryDesc* library = nullptr;
};

struct LibraryDesc {
    std::string_view name;
    GUID libid;
    std::string_view doc = {};
    uint16_t majorVersion = 1;
    uint16_t minorVersion = 0;
    uint16_t flags = 0;
    LCID lcid = 0;
    // The types it declares, in order (a function, since they point back at the library).
    std::span<const TypeRef> (*types)() = nullptr;
};

struct EnumValue {
    std::string_view name;
    int32_t value;
};

// An enum (its values) or an alias of an automation type (OLE_COLOR = unsigned long).
struct TypeDefDesc {
    enum class Kind : uint8_t { Enum, Alias };
    Kind kind;
    std::string_view name;
    GUID guid = {};
    std::span<const EnumValue> values = {};  // an enum's
    VARTYPE aliasOf = VT_EMPTY;              // an alias's
    std::string_view doc = {};
    const LibraryDesc* library = nullptr;
};

namespace detail {

template <class T>
struct ArgTraits;

template <class T, VARTYPE V>
struct ValueArg {
    static constexpr VARTYPE vt = V;
    static HRESULT load(VARIANT* v, T& out) {
        std::memcpy(&out, &v->llVal, sizeof(T));
        return S_OK;
    }
};

template <> struct ArgTraits<int8_t> : ValueArg<int8_t, VT_I1> {};
template <> struct ArgTraits<uint8_t> : ValueArg<uint8_t, VT_UI1> {};
template <> struct ArgTraits<int16_t> : ValueArg<int16_t, VT_I2> {};
template <> struct ArgTraits<uint16_t> : ValueArg<uint16_t, VT_UI2> {};
template <> struct ArgTraits<int32_t> : ValueArg<int32_t, VT_I4> {};
template <> struct ArgTraits<uint32_t> : ValueArg<uint32_t, VT_UI4> {};
template <> struct ArgTraits<int64_t> : ValueArg<int64_t, VT_I8> {};
template <> struct ArgTraits<float> : ValueArg<float, VT_R4> {};
template <> struct ArgTraits<double> : ValueArg<double, VT_R8> {};
template <> struct ArgTraits<VARIANT_BOOL> : ValueArg<VARIANT_BOOL, VT_BOOL> {};
template <> struct ArgTraits<CY> : ValueArg<CY, VT_CY> {};
template <> struct ArgTraits<BSTR> : ValueArg<BSTR, VT_BSTR> {};
template <> struct ArgTraits<DECIMAL> {
    static constexpr VARTYPE vt = VT_DECIMAL;
    static HRESULT load(VARIANT* v, DECIMAL& out) { return out = v->decVal, S_OK; }
};
// A VARIANT by value is lent to the callee, which must not free it.
template <> struct ArgTraits<VARIANT> {
    static constexpr VARTYPE vt = VT_VARIANT;
    static HRESULT load(VARIANT* v, VARIANT& out) { return out = *v, S_OK; }
};

// Pointers to plain values (and to interface pointers) are by-reference parameters.
template <class T>
    requires(!std::is_base_of_v<IUnknown, T>)
struct ArgTraits<T*> {
    static constexpr VARTYPE vt = VT_BYREF | ArgTraits<std::remove_cv_t<T>>::vt;
    static HRESULT load(VARIANT* v, T*& out) {
        out = static_cast<T*>(v->byref);
        return S_OK;
    }
};

// Interface pointers: IDispatch-derived ones travel as VT_DISPATCH, others as VT_UNKNOWN;
// a more specific interface is asked of the object passed in.
template <class I>
    requires std::is_base_of_v<IUnknown, I>
struct ArgTraits<I*> {
    static constexpr VARTYPE vt = std::is_base_of_v<IDispatch, I> ? VT_DISPATCH : VT_UNKNOWN;
    static HRESULT load(VARIANT* v, I*& out) {
        if constexpr (std::is_same_v<I, IDispatch> || std::is_same_v<I, IUnknown>) {
            out = static_cast<I*>(v->punkVal);
            return S_OK;
        } else {
            out = nullptr;
            if (!v->punkVal) return S_OK;
            // The invoker holds its own reference to the argument for the call, so the one
            // QueryInterface adds is given back at once.
            if (FAILED(v->punkVal->QueryInterface(I::kIid, reinterpret_cast<void**>(&out))))
                return DISP_E_TYPEMISMATCH;
            out->Release();
            return S_OK;
        }
    }
};

template <class T>
    requires std::is_enum_v<T> && (sizeof(T) == 4)
struct ArgTraits<T> {
    static constexpr VARTYPE vt = VT_I4;
    static HRESULT load(VARIANT* v, T& out) { return out = static_cast<T>(v->lVal), S_OK; }
};

template <auto Fn>
struct MemberTraits;

template <class C, class... Args, HRESULT (C::*Fn)(Args...)>
struct MemberTraits<Fn> {
    using Class = C;
    static constexpr uint16_t count = sizeof...(Args);
    static constexpr VARTYPE types[count + 1] = {ArgTraits<std::remove_cv_t<Args>>::vt..., VT_EMPTY};

    static HRESULT call(void* self, VARIANT* const* args) {
        return callWith(static_cast<C*>(self), args, std::index_sequence_for<Args...>{});
    }

    template <size_t... I>
    static HRESULT callWith(C* self, VARIANT* const* args, std::index_sequence<I...>) {
        std::tuple<std::remove_cv_t<Args>...> values{};
        HRESULT h = S_OK;
        ((SUCCEEDED(h) ? (h = ArgTraits<std::remove_cv_t<Args>>::load(args[I], std::get<I>(values))) : h), ...);
        if (FAILED(h)) return h;
        return (self->*Fn)(std::get<I>(values)...);
    }

    // Itanium C++ ABI: a pointer to a virtual member holds 1 + the v-table offset in bytes.
    static int slot() {
        struct Raw {
            uintptr_t ptr;
            ptrdiff_t adj;
        } raw;
        static_assert(sizeof(Fn) == sizeof(Raw));
        auto fn = Fn;
        std::memcpy(&raw, &fn, sizeof raw);
        return (raw.ptr & 1) ? static_cast<int>((raw.ptr - 1) / sizeof(void*)) : -1;
    }
};

template <VARTYPE... Types>
struct DispTypes {
    static constexpr VARTYPE types[sizeof...(Types) + 1] = {Types..., VT_EMPTY};
};

}  // namespace detail

template <auto Fn>
constexpr MemberDesc member(InvokeKind kind, DISPID id, std::string_view name, std::string_view paramNames,
                            MemberOptions options) {
    using T = detail::MemberTraits<Fn>;
    return MemberDesc{name, id, kind, paramNames, T::types, T::count, options, &T::call, &T::slot};
}

template <auto Fn>
constexpr MemberDesc method(DISPID id, std::string_view name, std::string_view paramNames = {},
                            MemberOptions options = {}) {
    return member<Fn>(InvokeKind::Method, id, name, paramNames, options);
}

// A property read: its one parameter is the [out, retval] value.
template <auto Fn>
constexpr MemberDesc propget(DISPID id, std::string_view name, std::string_view paramNames = "Value",
                             MemberOptions options = {}) {
    options.retval = true;
    return member<Fn>(InvokeKind::PropertyGet, id, name, paramNames, options);
}

template <auto Fn>
constexpr MemberDesc propput(DISPID id, std::string_view name, std::string_view paramNames = "Value",
                             MemberOptions options = {}) {
    return member<Fn>(InvokeKind::PropertyPut, id, name, paramNames, options);
}

template <auto Fn>
constexpr MemberDesc propputref(DISPID id, std::string_view name, std::string_view paramNames = "Value",
                                MemberOptions options = {}) {
    return member<Fn>(InvokeKind::PropertyPutRef, id, name, paramNames, options);
}

// A method described by its parameter types alone, with nothing of ours behind it: an event
// of a pure dispinterface, or a function of a standard interface's v-table.
template <VARTYPE... Types>
constexpr MemberDesc dispMethod(DISPID id, std::string_view name, std::string_view paramNames = {},
                                MemberOptions options = {}) {
    return MemberDesc{name, id, InvokeKind::Method, paramNames, detail::DispTypes<Types...>::types,
                      static_cast<uint16_t>(sizeof...(Types)), options, nullptr, nullptr};
}

// Checks that each described member sits in the v-table slot its table position gives
// (7 + index, after IUnknown and IDispatch); answers the index of the first member out of
// place, or -1 when the table and the interface declaration agree.
int firstMisplacedMember(const InterfaceDesc& desc);

}  // namespace com
