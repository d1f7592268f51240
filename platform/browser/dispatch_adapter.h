// Joins the page bridge to automation objects: VARIANTs and bridge values,
// IDispatch objects reached by pages, page objects reached through IDispatch,
// and a window.external answered by an IDispatch.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/browser/external_handler.h"
#include "platform/browser/value.h"
#include "platform/com/dispatch.h"
#include "platform/com/type_description.h"
#include "platform/com/variant.h"

namespace platform::browser {

class DispatchHostObject;

// Converts values both ways, keeping one host object per automation object so
// that a page sees the same proxy for the same object.
class DispatchMarshaller : public std::enable_shared_from_this<DispatchMarshaller> {
public:
    // EMPTY -> undefined, NULL -> null, BOOL, integers that fit -> int32, other
    // numbers (R4, R8, CY, DECIMAL, I8) -> double, BSTR, DATE (local time) -> Date,
    // DISPATCH -> host object, or the page object itself when it wraps one.
    Value toValue(const com::VARIANT& v);
    // The reverse; a page object travels as an IDispatch that forwards to the page.
    // `out` must hold no value. Fails for host objects that are not automation objects.
    com::HRESULT toVariant(const Value& v, com::VARIANT* out);

    HostObjectPtr hostObjectFor(com::IDispatch* object);

private:
    std::unordered_map<com::IUnknown*, std::weak_ptr<DispatchHostObject>> hosts_;
};

// OLE dates are local wall-clock days since 1899-12-30; JS dates are UTC milliseconds.
double oleDateToJsTime(com::DATE d);
com::DATE jsTimeToOleDate(double ms);

// The member names of an interface, for BrowserOptions::externalMembers.
std::vector<std::string> memberNamesOf(const com::InterfaceDesc& desc);

// window.external answered by an automation object (names resolved case-insensitively by it).
std::shared_ptr<ExternalHandler> makeDispatchExternal(com::ComPtr<com::IDispatch> object,
                                                      std::shared_ptr<DispatchMarshaller> marshaller);

// The IDispatch a host method receives for a page object.
com::ComPtr<com::IDispatch> dispatchForPageObject(PageObjectPtr object,
                                                  std::shared_ptr<DispatchMarshaller> marshaller);

}  // namespace platform::browser
