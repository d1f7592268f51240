// Where the page bridge meets the component layer: page values as VARIANTs and back,
// page objects as IDispatch, host objects for the page, and the handler that turns a
// page's window.external call into a late-bound call of the script object.
#pragma once

#include <string>
#include <vector>

#include "platform/browser/external_handler.h"
#include "platform/browser/value.h"
#include "platform/com/dispatch.h"

namespace halvane {

namespace browser = platform::browser;

// JS undefined/null/boolean/int32/number/string/Date as EMPTY/NULL/BOOL/I4/R8/BSTR/DATE;
// page objects as an IDispatch forwarding to the page; host objects as the object itself.
com::Variant ToVariant(const browser::Value& value);
// The reverse; numbers of every width become JS numbers, objects host proxies (or the
// page's own object again when it came from the page).
browser::Value FromVariant(const com::VARIANT& value);

// A page object reached late-bound: names get DISPIDs as they are first asked for.
com::ComPtr<com::IDispatch> PageObjectDispatch(browser::PageObjectPtr object);

// Forwards each call by name (any letter case) to `object`; failures come back as the
// page's exception (number = HRESULT, description).
class DispatchExternalHandler final : public browser::ExternalHandler {
public:
    explicit DispatchExternalHandler(com::ComPtr<com::IDispatch> object) : object_(std::move(object)) {}
    browser::Outcome invoke(const std::string& name, const std::vector<browser::Value>& args) override;
    com::IDispatch* object() const { return object_.get(); }

private:
    com::ComPtr<com::IDispatch> object_;
};

// Calls member `name` of any IDispatch with page values (method or property get).
browser::Outcome InvokeByName(com::IDispatch* object, const std::string& name, uint16_t flags,
                              const std::vector<browser::Value>& args);

}  // namespace halvane
