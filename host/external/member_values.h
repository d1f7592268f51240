// What the script object's members share for their arguments and results: page texts as
// UTF-8, and an [out] argument that drops what the caller left in it before taking a value.
#pragma once

#include <string>

#include "platform/com/bstr.h"
#include "platform/com/variant.h"

namespace halvane {

inline std::string utf8(BSTR text) { return com::bstrToUtf8(text); }

inline void store(VARIANT* out, com::Variant value) {
    if (!out) return;
    com::VariantClear(out);
    value.detach(out);
}

}  // namespace halvane
