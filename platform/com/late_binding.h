// Calls on objects known only through IDispatch (page objects, recordsets, a page's
// IDGroup or SizeObj), by member name in any letter case. A failing call throws ComError
// carrying the callee's code and description.
#pragma once

#include <span>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/error_info.h"

namespace com {

// The object a VARIANT holds (references followed); throws ComError(DISP_E_TYPEMISMATCH)
// for anything but a non-null object.
IDispatch* dispatchOf(const VARIANT& value);

// `args` are in caller order.
Variant getProperty(IDispatch* object, std::string_view name, std::span<const Variant> args = {});
void putProperty(IDispatch* object, std::string_view name, const Variant& value);
Variant callMethod(IDispatch* object, std::string_view name, std::span<const Variant> args = {});

// The general form: any invoke flags; returns the HRESULT instead of throwing, with the
// description of a failure in `description` (when given).
HRESULT invokeByName(IDispatch* object, std::string_view name, uint16_t flags, std::span<const Variant> args,
                     Variant* result, std::string* description = nullptr);

}  // namespace com
