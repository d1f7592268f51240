// Late-bound calls driven by an interface description: name lookup (case-insensitive),
// member selection by DISPID and invoke flags, argument count and coercion per declared
// type, by-reference and retval parameters, and EXCEPINFO from the thread's error info.
#pragma once

#include "platform/com/type_description.h"

namespace com {

// The member answering `id` for these invoke flags, or null.
const MemberDesc* findMember(const InterfaceDesc& desc, DISPID id, uint16_t flags);
// The first member named `name` (any letter case), or null.
const MemberDesc* findMemberByName(const InterfaceDesc& desc, std::u16string_view name);

// names[0] is a member name, the rest its parameter names. Unknown names give
// DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in their place.
HRESULT dispGetIDsOfNames(const InterfaceDesc& desc, const OLECHAR* const* names, uint32_t count, DISPID* ids);

// Invokes a member on `self`, the interface pointer the description's members belong to.
// A failing member gives DISP_E_EXCEPTION with `excepInfo` filled (scode = the member's
// result), or the member's own result when the caller passed no EXCEPINFO.
HRESULT dispInvoke(const InterfaceDesc& desc, void* self, DISPID id, uint16_t flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excepInfo, uint32_t* argErr);

// Fills EXCEPINFO for a failed call from this thread's error information (taken), or from
// the system's text for `code` when there is none.
void fillExcepInfo(HRESULT code, EXCEPINFO* excepInfo);

}  // namespace com
