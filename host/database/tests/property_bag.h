// A page object for tests: named properties read and written late-bound; the property named ""
// is the default value (how a page array reads as text). Writes can be refused.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/com/coercion.h"
#include "platform/com/dispatch.h"
#include "platform/com/object.h"

namespace halvane::testing {

// Properties keep the order in which they were added, and a property's DISPID is its index plus
// one; no member removes an entry, so a DISPID stays valid for the object's life.
class PropertyBag : public com::ComObject<PropertyBag, com::IDispatch> {
 public:
  // An exact-case match replaces the value in place; any other name is appended. Returns *this so
  // that calls can be chained.
  PropertyBag& set(const std::string& name, com::Variant value) {
    for (auto& [n, v] : properties_)
      if (n == name) return v = std::move(value), *this;
    properties_.emplace_back(name, std::move(value));
    return *this;
  }
  // Matches the name exactly, unlike GetIDsOfNames; returns null when the name is absent, and the
  // pointer can be invalidated by a later set that appends.
  const com::Variant* get(const std::string& name) const {
    for (const auto& [n, v] : properties_)
      if (n == name) return &v;
    return nullptr;
  }
  bool refuseWrites = false;

  com::HRESULT GetTypeInfoCount(uint32_t* count) override { return *count = 0, com::S_OK; }
  com::HRESULT GetTypeInfo(uint32_t, com::LCID, com::ITypeInfo**) override { return com::E_NOTIMPL; }
  com::HRESULT GetIDsOfNames(com::REFIID, const com::OLECHAR* const* names, uint32_t count, com::LCID,
                             com::DISPID* ids) override {
    // Only the first name is resolved, and any further names get DISPID_UNKNOWN; the "" property
    // cannot be found by name, and when two names differ only in case, the later one wins.
    const std::string name = com::Bstr(std::u16string_view(names[0])).toUtf8();
    for (uint32_t i = 0; i < count; ++i) ids[i] = com::DISPID_UNKNOWN;
    for (size_t i = 0; i < properties_.size(); ++i)
      if (!properties_[i].first.empty() && sameName(properties_[i].first, name)) ids[0] = static_cast<com::DISPID>(i + 1);
    return ids[0] == com::DISPID_UNKNOWN ? com::DISP_E_UNKNOWNNAME : com::S_OK;
  }
  com::HRESULT Invoke(com::DISPID id, com::REFIID, com::LCID, uint16_t flags, com::DISPPARAMS* params,
                      com::VARIANT* result, com::EXCEPINFO*, uint32_t*) override {
    // DISPID_VALUE selects the "" property, and indexOf returns size() when there is none; any
    // other non-positive id wraps to a huge size_t when converted, so both cases end in
    // DISP_E_MEMBERNOTFOUND.
    const size_t at = id == com::DISPID_VALUE ? indexOf("") : static_cast<size_t>(id - 1);
    if (at >= properties_.size()) return com::DISP_E_MEMBERNOTFOUND;
    if (flags & com::DISPATCH_PROPERTYPUT) {
      // A refused write, or a put without exactly one argument, is reported as member not found.
      if (refuseWrites || params->cArgs != 1) return com::DISP_E_MEMBERNOTFOUND;
      properties_[at].second = com::Variant(params->rgvarg[0]);
      return com::S_OK;
    }
    // A get with no result slot succeeds without copying anything.
    return result ? com::VariantCopy(result, &properties_[at].second) : com::S_OK;
  }

 private:
  static bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
  }
  size_t indexOf(const std::string& name) const {
    for (size_t i = 0; i < properties_.size(); ++i)
      if (properties_[i].first == name) return i;
    return properties_.size();
  }
  std::vector<std::pair<std::string, com::Variant>> properties_;
};

}  // namespace halvane::testing
