// A page's entity object read late-bound through IDispatch, as the entity builders need it.
#pragma once

#include "host/database/entity_object.h"
#include "platform/com/dispatch.h"

namespace halvane {

class DispatchEntity : public EntityObject {
 public:
  // Holds its own reference to the object.
  explicit DispatchEntity(com::IDispatch* object) : object_(object) {}
  std::string ReadText(std::string_view member) override;
  int32_t ReadLength(std::string_view member) override;

 private:
  com::ComPtr<com::IDispatch> object_;
};

}  // namespace halvane
