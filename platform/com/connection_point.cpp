/*
 * Implements a connection point that accepts one event sink, plus the enumerators and lookup
 * helpers a container needs for its points. Enumerator copies its items when created and holds a
 * reference on each until destroyed, so later Advise or Unadvise calls do not change an
 * enumeration already in progress. SingleSinkConnectionPoint uses its container's reference count.
 * It stores the sink twice, as its event interface (or IDispatch) and as the IUnknown it was
 * given, numbers connections from 1, and reports each Advise and Unadvise through the changed
 * callback.
 */
#include "platform/com/connection_point.h"

#include <vector>

#include "platform/com/object.h"

namespace com {

namespace {

// Enumerates a snapshot of items; T is the interface pointer or CONNECTDATA type.
template <class Enum, class Item>
class Enumerator : public ComObject<Enumerator<Enum, Item>, Enum> {
public:
    // The snapshot owns a reference on each item, taken here and dropped in the destructor.
    Enumerator(std::vector<Item> items, size_t at = 0) : items_(std::move(items)), at_(at) {
        for (Item& i : items_) addRef(i);
    }
    ~Enumerator() override {
        for (Item& i : items_) release(i);
    }

    HRESULT Next(uint32_t count, Item* out, uint32_t* fetched) override {
        if (!out) return E_POINTER;
        uint32_t n = 0;
        while (n < count && at_ < items_.size()) {
            out[n] = items_[at_++];
            // Each item handed out gets its own reference, which the caller must release.
            addRef(out[n++]);
        }
        if (fetched) *fetched = n;
        // Returning fewer items than asked, including none at the end, gives S_FALSE, with fetched
        // telling how many.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(uint32_t count) override {
        // at_ never passes items_.size(), so left cannot underflow.
        size_t left = items_.size() - at_;
        at_ += std::min<size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override { return at_ = 0, S_OK; }
    HRESULT Clone(Enum** copy) override {
        if (!copy) return E_POINTER;
        *copy = Enumerator::create(items_, at_).detach();
        return S_OK;
    }

private:
    static void addRef(IUnknown* p) { p->AddRef(); }
    // For a connection, the reference is held on the sink's IUnknown.
    static void addRef(CONNECTDATA& d) { d.pUnk->AddRef(); }
    static void release(IUnknown* p) { p->Release(); }
    static void release(CONNECTDATA& d) { d.pUnk->Release(); }

    std::vector<Item> items_;
    size_t at_;
};

using ConnectionsEnum = Enumerator<IEnumConnections, CONNECTDATA>;
using PointsEnum = Enumerator<IEnumConnectionPoints, IConnectionPoint*>;

}  // namespace

SingleSinkConnectionPoint::SingleSinkConnectionPoint(IConnectionPointContainer& container, const IID& eventIid,
                                                     SinkChanged changed)
    : container_(container), iid_(eventIid), changed_(std::move(changed)) {}

SingleSinkConnectionPoint::~SingleSinkConnectionPoint() = default;

HRESULT SingleSinkConnectionPoint::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    if (iid == IUnknown::kIid || iid == IConnectionPoint::kIid) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

// Counting goes to the container, so the point lives exactly as long as its container.
ULONG SingleSinkConnectionPoint::AddRef() { return container_.AddRef(); }

ULONG SingleSinkConnectionPoint::Release() { return container_.Release(); }

HRESULT SingleSinkConnectionPoint::GetConnectionInterface(IID* iid) {
    if (!iid) return E_POINTER;
    *iid = iid_;
    return S_OK;
}

HRESULT SingleSinkConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    return copyOut(&container_, container);
}

HRESULT SingleSinkConnectionPoint::Advise(IUnknown* sink, uint32_t* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!sink) return E_POINTER;
    if (sink_) return CONNECT_E_ADVISELIMIT;
    ComPtr<IDispatch> events;
    // The event interface is preferred; IDispatch is the fallback for event dispinterfaces.
    if (FAILED(sink->QueryInterface(iid_, events.putVoid())) &&
        FAILED(sink->QueryInterface(IDispatch::kIid, events.putVoid())))
        return CONNECT_E_CANNOTCONNECT;
    sink_ = events;
    // The IUnknown the caller passed is kept for EnumConnections to report.
    sinkUnknown_ = ComPtr<IUnknown>(sink);
    cookie_ = nextCookie_++;
    *cookie = cookie_;
    if (changed_) changed_(sink_.get());
    return S_OK;
}

HRESULT SingleSinkConnectionPoint::Unadvise(uint32_t cookie) {
    // Cookie 0 is refused explicitly, because cookie_ is also 0 while no sink is held.
    if (!sink_ || cookie == 0 || cookie != cookie_) return CONNECT_E_NOCONNECTION;
    // Released only after the container was told, so a handler may still use it.
    ComPtr<IDispatch> old = std::move(sink_);
    sinkUnknown_.reset();
    cookie_ = 0;
    if (changed_) changed_(nullptr);
    return S_OK;
}

HRESULT SingleSinkConnectionPoint::EnumConnections(IEnumConnections** connections) {
    if (!connections) return E_POINTER;
    std::vector<CONNECTDATA> items;
    // Without a sink the result is an empty enumerator, not a failure.
    if (sink_) items.push_back({sinkUnknown_.get(), cookie_});
    *connections = ConnectionsEnum::create(std::move(items)).detach();
    return S_OK;
}

void SingleSinkConnectionPoint::disconnect() {
    sink_.reset();
    sinkUnknown_.reset();
    cookie_ = 0;
}

HRESULT SingleSinkConnectionPoint::fire(DISPID id, std::span<const Variant> args) {
    ComPtr<IDispatch> sink = sink_;  // the handler may unadvise while it runs
    if (!sink) return S_FALSE;
    // DISPPARAMS lists arguments last to first, so caller order is reversed: args (a, b) are
    // passed as {b, a}, with no named arguments.
    std::vector<VARIANT> reversed;  // shallow copies: the sink only borrows them
    for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(*it);
    DISPPARAMS params{reversed.data(), nullptr, static_cast<uint32_t>(reversed.size()), 0};
    return sink->Invoke(id, GUID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

HRESULT findConnectionPoint(std::span<IConnectionPoint* const> points, REFIID iid, IConnectionPoint** point) {
    if (!point) return E_POINTER;
    *point = nullptr;
    // The first point whose interface matches is returned.
    for (IConnectionPoint* p : points) {
        IID have;
        if (SUCCEEDED(p->GetConnectionInterface(&have)) && have == iid) return copyOut(p, point);
    }
    return CONNECT_E_NOCONNECTION;
}

HRESULT enumConnectionPoints(std::span<IConnectionPoint* const> points, IEnumConnectionPoints** out) {
    if (!out) return E_POINTER;
    *out = PointsEnum::create(std::vector<IConnectionPoint*>(points.begin(), points.end())).detach();
    return S_OK;
}

}  // namespace com
