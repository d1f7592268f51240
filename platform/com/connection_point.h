// Outgoing (event) interfaces: IConnectionPointContainer and IConnectionPoint, with
// SingleSinkConnectionPoint, which holds at most one sink as a control's event source does.
#pragma once

#include <functional>
#include <span>

#include "platform/com/dispatch.h"

namespace com {

struct IConnectionPointContainer;

struct CONNECTDATA {
    IUnknown* pUnk = nullptr;
    uint32_t dwCookie = 0;
};

struct IEnumConnections : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B287-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(uint32_t count, CONNECTDATA* items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnections** copy) = 0;

protected:
    ~IEnumConnections() = default;
};

struct IConnectionPoint : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B286-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT GetConnectionInterface(IID* iid) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) = 0;
    virtual HRESULT Advise(IUnknown* sink, uint32_t* cookie) = 0;
    virtual HRESULT Unadvise(uint32_t cookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** connections) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IEnumConnectionPoints : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B285-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT Next(uint32_t count, IConnectionPoint** items, uint32_t* fetched) = 0;
    virtual HRESULT Skip(uint32_t count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** copy) = 0;

protected:
    ~IEnumConnectionPoints() = default;
};

struct IConnectionPointContainer : IUnknown {
    static constexpr GUID kIid = makeGuid("{B196B284-BAB4-101A-B69C-00AA00341D07}");
    using Base = IUnknown;
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** points) = 0;
    virtual HRESULT FindConnectionPoint(REFIID iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

// A connection point living inside its container object: its reference count is the
// container's. Holds one sink; a second Advise gets CONNECT_E_ADVISELIMIT.
class SingleSinkConnectionPoint final : public IConnectionPoint {
public:
    // Called after the sink changed (null when it was released), e.g. to raise a
    // creation event on the first connection.
    using SinkChanged = std::function<void(IDispatch* sink)>;

    SingleSinkConnectionPoint(IConnectionPointContainer& container, const IID& eventIid, SinkChanged changed = {});
    ~SingleSinkConnectionPoint();
    SingleSinkConnectionPoint(const SingleSinkConnectionPoint&) = delete;
    SingleSinkConnectionPoint& operator=(const SingleSinkConnectionPoint&) = delete;

    HRESULT QueryInterface(REFIID iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetConnectionInterface(IID* iid) override;
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** container) override;
    // The sink must answer the event interface (or IDispatch, for event dispinterfaces);
    // otherwise CONNECT_E_CANNOTCONNECT.
    HRESULT Advise(IUnknown* sink, uint32_t* cookie) override;
    HRESULT Unadvise(uint32_t cookie) override;
    HRESULT EnumConnections(IEnumConnections** connections) override;

    const IID& eventIid() const { return iid_; }
    ComPtr<IDispatch> sink() const { return sink_; }
    // Releases the sink without telling anyone (the container is going away).
    void disconnect();

    // Calls the sink's Invoke as a method with `args` in caller order; S_FALSE without a sink.
    HRESULT fire(DISPID id, std::span<const Variant> args = {});

private:
    IConnectionPointContainer& container_;
    IID iid_;
    SinkChanged changed_;
    ComPtr<IDispatch> sink_;
    ComPtr<IUnknown> sinkUnknown_;
    uint32_t cookie_ = 0;
    uint32_t nextCookie_ = 1;
};

// FindConnectionPoint and EnumConnectionPoints over a container's points.
HRESULT findConnectionPoint(std::span<IConnectionPoint* const> points, REFIID iid, IConnectionPoint** point);
HRESULT enumConnectionPoints(std::span<IConnectionPoint* const> points, IEnumConnectionPoints** out);

}  // namespace com
