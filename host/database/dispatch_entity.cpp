#include "host/database/dispatch_entity.h"

#include "platform/com/coercion.h"
#include "platform/com/late_binding.h"

namespace halvane {

std::string DispatchEntity::ReadText(std::string_view member) {
  try {
    if (!object_) throw EntityReadError("Object required.");
    const com::Variant value = com::getProperty(object_.get(), member);
    // A script object answers every name: a member the page never set reads as
    // undefined and counts as missing.
    if (value.isEmpty()) throw EntityReadError("The entity has no member " + std::string(member) + ".");
    return com::AsText(value);  // Null has no text; a page's array gives its items joined by commas
  } catch (const EntityReadError&) {
    throw;
  } catch (const std::exception& e) {
    throw EntityReadError(e.what());
  }
}

int32_t DispatchEntity::ReadLength(std::string_view member) {
  try {
    if (!object_) throw EntityReadError("Object required.");
    const com::Variant array = com::getProperty(object_.get(), member);
    return com::AsInteger(com::getProperty(com::dispatchOf(array), "length"));
  } catch (const EntityReadError&) {
    throw;
  } catch (const std::exception& e) {
    throw EntityReadError(e.what());
  }
}

}  // namespace halvane
