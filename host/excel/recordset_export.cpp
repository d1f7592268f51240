/*
 * Writes a recordset into a text workbook. The count, captions and field names come from the field
 * object, and each name is matched to a recordset field index by comparing Names. Captions fill
 * row 0. Each record's values fill the next row as text, with MoveNext and the pump called after
 * every row, and the workbook is committed only at the end. FieldValue looks up the Value member
 * id once, so each cell costs a single Invoke.
 */
#include "host/excel/recordset_export.h"

#include <optional>
#include <string>
#include <vector>

#include "host/windowmethods/menu_tokens.h"
#include "platform/com/coercion.h"
#include "platform/com/late_binding.h"
#include "platform/excel/text_workbook_writer.h"

namespace halvane {
namespace {

// A field's Value, its member id looked up once: a large export reads it for every cell.
class FieldValue {
 public:
  // field_ is declared before object_, so it is moved in first; object_ is the dispatch of the
  // stored field_, not of the moved-from argument.
  explicit FieldValue(com::Variant field) : field_(std::move(field)), object_(com::dispatchOf(field_)) {
    com::Bstr name(std::string_view("Value"));
    const com::OLECHAR* names[] = {name.get()};
    // A field without a Value member fails here, when the first row is written.
    const com::HRESULT h = object_->GetIDsOfNames(com::GUID_NULL, names, 1, com::LOCALE_USER_DEFAULT, &id_);
    if (com::FAILED(h)) throw com::ComError(h, "Method 'Value' not supported by automation object");
  }

  com::Variant get() const {
    com::Variant result;
    com::DISPPARAMS none{nullptr, nullptr, 0, 0};
    com::EXCEPINFO info;
    com::HRESULT h = object_->Invoke(id_, com::GUID_NULL, com::LOCALE_USER_DEFAULT,
                                     com::DISPATCH_PROPERTYGET | com::DISPATCH_METHOD, &none, &result, &info, nullptr);
    if (com::FAILED(h)) {
      // A deferred fill-in supplies the description before it is read below.
      if (h == com::DISP_E_EXCEPTION && info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
      std::string description = com::SysStringLen(info.bstrDescription) ? com::bstrToUtf8(info.bstrDescription)
                                                                         : com::describeHResult(h);
      // The generic DISP_E_EXCEPTION is replaced by the object's own failing scode, when there is
      // one.
      if (h == com::DISP_E_EXCEPTION && com::FAILED(info.scode)) h = info.scode;
      // The EXCEPINFO strings are released before throwing.
      com::clearExcepInfo(&info);
      throw com::ComError(h, description);
    }
    return result;
  }

 private:
  com::Variant field_;
  com::IDispatch* object_;
  com::DISPID id_ = com::DISPID_UNKNOWN;
};

std::string cellTextOf(const com::Variant& value) {
  const com::VARIANT& v = com::derefVariant(value);
  // Empty and Null both become an empty cell, so Null fields export as "".
  if (v.vt == com::VT_EMPTY || v.vt == com::VT_NULL) return {};
  return com::AsText(v);
}

}  // namespace

void ExportRecordset(com::IDispatch* fieldObj, com::IDispatch* rsObj, const std::filesystem::path& target,
                     const std::function<void()>& pump) {
  // n sets both the number of columns and how many tokens are taken from each list.
  const int32_t n = com::AsInteger(com::getProperty(fieldObj, "Count"));
  std::string captions = com::AsText(com::getProperty(fieldObj, "Caption"));
  std::string fieldNames = com::AsText(com::getProperty(fieldObj, "FieldName"));
  const com::Variant fieldsValue = com::getProperty(rsObj, "Fields");
  com::IDispatch* fields = com::dispatchOf(fieldsValue);
  const int32_t fieldCount = com::AsInteger(com::getProperty(fields, "Count"));

  platform::excel::TextWorkbookWriter writer(target, n);
  std::vector<int32_t> fieldIndex;
  for (int32_t c = 0; c < n; ++c) {
    // A list with fewer items than n yields its last item again: "A" for three columns gives A, A,
    // A.
    writer.write(0, c, NextTokenRuleA(captions));
    const std::string name = NextTokenRuleA(fieldNames);
    int32_t index = -1;
    // Only the first field with that Name is used. A name that matches no field leaves index -1.
    for (int32_t i = 0; i < fieldCount && index < 0; ++i) {
      const com::Variant field = com::getProperty(fields, "Item", std::vector<com::Variant>{com::Variant(i)});
      if (com::AsText(com::getProperty(com::dispatchOf(field), "Name")) == name) index = i;
    }
    fieldIndex.push_back(index);
  }

  // The field objects are asked for when the first row is written, so a name the recordset
  // lacks fails there, as asking for field -1 does.
  std::vector<std::optional<FieldValue>> values(static_cast<size_t>(n));
  const int32_t recordCount = com::AsInteger(com::getProperty(rsObj, "RecordCount"));
  auto more = [&](int64_t written) {
    // A provider that cannot count (-1) is read to its end instead of losing every row.
    if (recordCount >= 0) return written < recordCount;
    return com::AsInteger(com::getProperty(rsObj, "EOF")) == 0;
  };
  for (int64_t written = 0; more(written); ++written) {
    // Row 0 holds the captions, so record k goes to row k + 1.
    const auto row = static_cast<int32_t>(written + 1);
    for (int32_t c = 0; c < n; ++c) {
      auto& value = values[static_cast<size_t>(c)];
      // The field is fetched on first use, so with no rows an unknown name, index -1, is never
      // asked for and the header alone is saved.
      if (!value)
        value.emplace(com::getProperty(fields, "Item", std::vector<com::Variant>{com::Variant(fieldIndex[static_cast<size_t>(c)])}));
      writer.write(row, c, cellTextOf(value->get()));
    }
    // The next record is reached before pump runs, so the pump sees the recordset already moved.
    com::callMethod(rsObj, "MoveNext");
    pump();
  }
  // Nothing is committed unless every row was written.
  writer.commit();
}

}  // namespace halvane
