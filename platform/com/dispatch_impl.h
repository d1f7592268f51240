// DispatchImpl<Interface, Desc>: implements IDispatch for a dual interface from its
// description, so an object only writes the interface's own methods:
//
//   class Calc : public ComObject<Calc, DispatchImpl<ICalc, kCalcDesc>> {
//       HRESULT Add(int32_t a, int32_t b, VARIANT* sum) override { ... }
//   };
//
// Calls from a thread other than the creating one answer RPC_E_WRONG_THREAD.
#pragma once

#include "platform/com/apartment.h"
#include "platform/com/dispatch_invoker.h"
#include "platform/com/typeinfo.h"

namespace com {

template <class Iface, const InterfaceDesc& Desc>
class DispatchImpl : public Iface {
public:
    using Interface = Iface;
    static constexpr const InterfaceDesc& description() { return Desc; }

    HRESULT GetTypeInfoCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }

    HRESULT GetTypeInfo(uint32_t index, LCID, ITypeInfo** info) override {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        *info = makeTypeInfo(Desc).detach();
        return S_OK;
    }

    HRESULT GetIDsOfNames(REFIID riid, const OLECHAR* const* names, uint32_t count, LCID,
                          DISPID* ids) override {
        if (!apartment_.isCurrentThread()) return RPC_E_WRONG_THREAD;
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return dispGetIDsOfNames(Desc, names, count, ids);
    }

    HRESULT Invoke(DISPID id, REFIID riid, LCID, uint16_t flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO* excepInfo, uint32_t* argErr) override {
        if (!apartment_.isCurrentThread()) return RPC_E_WRONG_THREAD;
        if (riid != GUID_NULL) return DISP_E_UNKNOWNINTERFACE;
        return dispInvoke(Desc, static_cast<Iface*>(this), id, flags, params, result, excepInfo, argErr);
    }

protected:
    // The apartment the object was created in; early-bound members may check it too.
    const Apartment& apartment() const { return apartment_; }

private:
    Apartment apartment_;
};

}  // namespace com
