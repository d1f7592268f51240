// An event sink for the control's tests: records each event's DISPID and argument count,
// and lets a test act inside an event (rewrite a key, release the control).
#pragma once

#include <functional>
#include <vector>

#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace sonelle::testing {

class RecordingSink : public com::ComObject<RecordingSink, com::IDispatch> {
public:
    struct Event {
        com::DISPID id;
        uint32_t args;
    };

    std::vector<Event> events;
    std::function<void(com::DISPID, com::DISPPARAMS*)> onEvent;

    std::vector<com::DISPID> ids() const {
        std::vector<com::DISPID> out;
        for (const Event& e : events) out.push_back(e.id);
        return out;
    }

    com::HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, com::S_OK; }
    com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
    com::HRESULT GetIDsOfNames(com::REFIID, const com::OLECHAR* const*, uint32_t, com::LCID,
                               com::DISPID*) override {
        return com::E_NOTIMPL;
    }
    com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                        com::VARIANT*, com::EXCEPINFO*, uint32_t*) override {
        if (flags != com::DISPATCH_METHOD) return com::DISP_E_MEMBERNOTFOUND;
        events.push_back({id, params ? params->cArgs : 0});
        if (onEvent) onEvent(id, params);
        return com::S_OK;
    }
};

}  // namespace sonelle::testing
