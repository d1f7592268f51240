/*
 * Serves one materialised row set to page scripts as a read-only recordset. Recordset, each Fields
 * collection and each Field it hands out share one RecordsetCursor, so moving or closing the
 * recordset changes what an earlier Field reads: a Field stores a column, not a row. Every member
 * runs its work in a lambda passed through guarded to com::guardedCall, and failures are thrown as
 * com::ComError carrying ADO's codes and texts. cellToVariant turns each stored cell into the
 * automation type its column's ADO type calls for, and GetRows builds a two-dimensional array from
 * it.
 */
#include "platform/ado/recordset_dispatch.h"

#include <algorithm>
#include <cstring>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/com/coercion.h"
#include "platform/com/safearray.h"

namespace platform::ado {
namespace {

using com::HRESULT;
using com::S_OK;
using com::VARIANT;

// ADO's own codes and texts, which page scripts may test for.
constexpr HRESULT kAdErrObjectClosed = com::hr(0x800A0E78);
constexpr HRESULT kAdErrNoCurrentRecord = com::hr(0x800A0BCD);
constexpr HRESULT kAdErrItemNotFound = com::hr(0x800A0CC1);
constexpr HRESULT kAdErrInvalidArgument = com::hr(0x800A0BB9);

constexpr const char* kNoCurrentRecordText =
    "Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current "
    "record.";

// Every dispatch member below passes its interface id and a source name here, so errors thrown
// inside the body leave through one place.
template <class Body>
HRESULT guarded(const com::GUID& iid, const char* source, Body&& body) {
  return com::guardedCall(iid, source, std::forward<Body>(body));
}

// A field ordinal from a number or a name (any letter case).
int32_t columnOf(const RowSet& rows, const VARIANT& raw) {
  // Unwraps a by-reference argument first, so a script variable passed by reference is read like a
  // plain value.
  const VARIANT& index = com::derefVariant(raw);
  // A text index is always a name, never a number: rs("2") looks for a column named "2", not the
  // third column.
  if (index.vt == com::VT_BSTR) {
    const int32_t j = rows.columnIndex(com::bstrToUtf8(index.bstrVal));
    if (j < 0) throw com::ComError(kAdErrItemNotFound, platform::ado::kItemNotFound);
    return j;
  }
  com::Variant number;
  // Any other type is coerced to a 32-bit integer; a failed coercion or an ordinal outside
  // 0..columnCount()-1 reports item not found, as an unknown name does.
  if (com::VariantChangeType(&number, &index, 0, com::VT_I4) != S_OK || number.lVal < 0 ||
      number.lVal >= rows.columnCount())
    throw com::ComError(kAdErrItemNotFound, platform::ado::kItemNotFound);
  return number.lVal;
}

// An omitted optional argument arrives either empty or as the error value DISP_E_PARAMNOTFOUND;
// both count as missing.
bool isMissing(const VARIANT& raw) {
  const VARIANT& v = com::derefVariant(raw);
  return v.vt == com::VT_EMPTY || (v.vt == com::VT_ERROR && v.scode == com::DISP_E_PARAMNOTFOUND);
}

// One column of the shared cursor; the row is read from the cursor at the moment of each call.
class Field : public com::ComObject<Field, com::DispatchImpl<IAdoField, kAdoFieldDesc>,
                                    com::SupportErrorInfoImpl<IAdoField::kIid>> {
 public:
  Field(std::shared_ptr<RecordsetCursor> cursor, int32_t column) : cursor_(std::move(cursor)), column_(column) {}

  // Needs a current row, unlike the descriptive members, which only need the recordset open.
  HRESULT get_Value(VARIANT* value) override {
    return guarded(IAdoField::kIid, "Field", [&] {
      cursor_->requireCurrentRow();
      cellToVariant(cursor_->rows->cell(cursor_->position, column_), info(), value);
      return S_OK;
    });
  }
  HRESULT get_Name(com::BSTR* name) override {
    return guarded(IAdoField::kIid, "Field", [&] {
      cursor_->requireOpen();
      *name = com::bstrFromUtf8(info().name);
      return S_OK;
    });
  }
  // The descriptive properties come from the column's ColumnInfo and work at BOF or EOF too.
  HRESULT get_Type(int32_t* type) override { return number(type, [&] { return info().adoType; }); }
  HRESULT get_DefinedSize(int32_t* size) override { return number(size, [&] { return info().definedSize; }); }
  // Null cells report 0, texts and bytes their stored byte length (UTF-8 bytes for text, not
  // characters), and other kinds the column's defined size.
  HRESULT get_ActualSize(int32_t* size) override {
    return guarded(IAdoField::kIid, "Field", [&] {
      cursor_->requireCurrentRow();
      const CellView cell = cursor_->rows->cell(cursor_->position, column_);
      *size = cell.isNull() ? 0
              : (cell.kind == ValueKind::Text || cell.kind == ValueKind::Bytes) ? static_cast<int32_t>(cell.text.size())
                                                                                 : info().definedSize;
      return S_OK;
    });
  }
  HRESULT get_Precision(int32_t* precision) override { return number(precision, [&] { return info().precision; }); }
  HRESULT get_NumericScale(int32_t* scale) override { return number(scale, [&] { return info().scale; }); }

 private:
  const ColumnInfo& info() const { return cursor_->rows->column(column_); }
  // Shared body of the integer properties: checks the recordset is open, then stores what get
  // returns.
  template <class Get>
  HRESULT number(int32_t* out, Get get) {
    return guarded(IAdoField::kIid, "Field", [&] {
      cursor_->requireOpen();
      *out = get();
      return S_OK;
    });
  }

  // Shared with the recordset, so Close on the recordset makes this field fail its next read.
  std::shared_ptr<RecordsetCursor> cursor_;
  int32_t column_;
};

class Fields : public com::ComObject<Fields, com::DispatchImpl<IAdoFields, kAdoFieldsDesc>,
                                     com::SupportErrorInfoImpl<IAdoFields::kIid>> {
 public:
  explicit Fields(std::shared_ptr<RecordsetCursor> cursor) : cursor_(std::move(cursor)) {}

  // Each call builds a new Field object; the caller receives its only reference through the
  // returned dispatch value.
  HRESULT get_Item(VARIANT index, VARIANT* field) override {
    return guarded(IAdoFields::kIid, "Fields", [&] {
      cursor_->requireOpen();
      auto object = Field::create(cursor_, columnOf(*cursor_->rows, index));
      field->vt = com::VT_DISPATCH;
      field->pdispVal = static_cast<IAdoField*>(object.detach());
      return S_OK;
    });
  }
  HRESULT get_Count(int32_t* count) override {
    return guarded(IAdoFields::kIid, "Fields", [&] {
      cursor_->requireOpen();
      *count = cursor_->rows->columnCount();
      return S_OK;
    });
  }

 private:
  std::shared_ptr<RecordsetCursor> cursor_;
};

// Copies raw bytes into a zero-based one-dimensional byte array; an empty value gives an array of
// length zero.
void putBytes(std::string_view bytes, VARIANT* out) {
  com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_UI1, 0, static_cast<uint32_t>(bytes.size()));
  if (!array) throw com::ComError(com::E_OUTOFMEMORY, "Out of memory.");
  void* data = nullptr;
  com::SafeArrayAccessData(array, &data);
  // Skipped for empty input so memcpy never gets a zero-length copy from an empty view.
  if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
  com::SafeArrayUnaccessData(array);
  out->vt = com::VT_ARRAY | com::VT_UI1;
  out->parray = array;
}

}  // namespace

void RecordsetCursor::requireOpen() const {
  if (!open) throw com::ComError(kAdErrObjectClosed, platform::ado::kObjectClosed);
}

// Checks open first, so a closed recordset reports closed rather than no current record; an empty
// row set counts as BOF.
void RecordsetCursor::requireCurrentRow() const {
  requireOpen();
  if (bof() || eof()) throw com::ComError(kAdErrNoCurrentRecord, kNoCurrentRecordText);
}

void cellToVariant(const CellView& cell, const ColumnInfo& column, VARIANT* out) {
  // Clears whatever the output held before, so a reused VARIANT releases its old string or array;
  // an Empty cell leaves it empty.
  com::VariantClear(out);
  switch (cell.kind) {
    case ValueKind::Empty: return;
    case ValueKind::Null: out->vt = com::VT_NULL; return;
    case ValueKind::Boolean:
      out->vt = com::VT_BOOL;
      out->boolVal = com::toVariantBool(cell.integer != 0);
      return;
    case ValueKind::Integer:
      // Narrower types are used only when the value fits: a small-int column holding 40000 falls
      // through to a 32-bit value.
      if (column.adoType == adSmallInt && cell.integer >= INT16_MIN && cell.integer <= INT16_MAX) {
        out->vt = com::VT_I2;
        out->iVal = static_cast<int16_t>(cell.integer);
      } else if (column.adoType == adUnsignedTinyInt && cell.integer >= 0 && cell.integer <= 255) {
        out->vt = com::VT_UI1;
        out->bVal = static_cast<uint8_t>(cell.integer);
      } else if (column.adoType != adBigInt && cell.integer >= INT32_MIN && cell.integer <= INT32_MAX) {
        out->vt = com::VT_I4;
        out->lVal = static_cast<int32_t>(cell.integer);
      } else {
        out->vt = com::VT_I8;
        out->llVal = cell.integer;
      }
      return;
    case ValueKind::Double:
      if (column.adoType == adSingle) {
        out->vt = com::VT_R4;
        out->fltVal = static_cast<float>(cell.real);
      } else {
        out->vt = com::VT_R8;
        out->dblVal = cell.real;
      }
      return;
    case ValueKind::Currency:
      out->vt = com::VT_CY;
      // The stored integer is already the scaled currency amount, so it is placed into the
      // currency value unchanged.
      out->cyVal.int64 = cell.integer;
      return;
    case ValueKind::Date:
      out->vt = com::VT_DATE;
      out->date = cell.real;
      return;
    case ValueKind::Text:
      out->vt = com::VT_BSTR;
      out->bstrVal = com::bstrFromUtf8(cell.text);
      return;
    case ValueKind::Bytes: putBytes(cell.text, out); return;
  }
}

// position starts at 0, which is the first row, or EOF when the row set has no rows.
Recordset::Recordset(RowSetPtr rows) : cursor_(std::make_shared<RecordsetCursor>()) { cursor_->rows = std::move(rows); }

Recordset* Recordset::from(com::IUnknown* object) {
  if (!object) return nullptr;
  void* found = nullptr;
  // Only a Recordset answers kClassIid, through queryExtraInterface, so any other object yields
  // null here.
  if (object->QueryInterface(kClassIid, &found) != S_OK) return nullptr;
  auto* recordset = static_cast<Recordset*>(found);
  // The returned pointer stays valid only while the caller keeps its own reference to the object.
  recordset->Release();  // the caller holds the object; this only tells what it is
  return recordset;
}

void* Recordset::queryExtraInterface(com::REFIID iid) { return iid == kClassIid ? this : nullptr; }

HRESULT Recordset::get_Fields(VARIANT index, VARIANT* result) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    auto fields = Fields::create(cursor_);
    // Without an index the collection itself is returned; with one, rs(0) and rs("NAME") resolve
    // straight to that field.
    if (isMissing(index)) {
      result->vt = com::VT_DISPATCH;
      result->pdispVal = static_cast<IAdoFields*>(fields.detach());
      return S_OK;
    }
    return fields->get_Item(index, result);
  });
}

HRESULT Recordset::get_EOF(com::VARIANT_BOOL* eof) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    *eof = com::toVariantBool(cursor_->eof());
    return S_OK;
  });
}

HRESULT Recordset::get_BOF(com::VARIANT_BOOL* bof) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    *bof = com::toVariantBool(cursor_->bof());
    return S_OK;
  });
}

HRESULT Recordset::get_RecordCount(int32_t* count) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    *count = static_cast<int32_t>(cursor_->rows->recordCount());
    return S_OK;
  });
}

// Not guarded and needs no open check, so a closed recordset still answers: 1 when open, 0 when
// closed.
HRESULT Recordset::get_State(int32_t* state) {
  *state = cursor_->open ? 1 : 0;
  return S_OK;
}

// One-based: position 0 reports 1. BOF is tested first, so an empty row set reports -2.
HRESULT Recordset::get_AbsolutePosition(int32_t* position) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    // ADO's adPosBOF (-2) and adPosEOF (-3) off the rows.
    *position = cursor_->bof() ? -2 : cursor_->eof() ? -3 : static_cast<int32_t>(cursor_->position + 1);
    return S_OK;
  });
}

// On an empty row set position 0 is already EOF, so this never fails for lack of rows.
HRESULT Recordset::MoveFirst() {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    cursor_->position = 0;
    return S_OK;
  });
}

HRESULT Recordset::MoveNext() {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    // Stepping from the last row lands on recordCount(), which is EOF; stepping again fails.
    if (cursor_->eof()) throw com::ComError(kAdErrNoCurrentRecord, kNoCurrentRecordText);
    ++cursor_->position;
    return S_OK;
  });
}

HRESULT Recordset::MovePrevious() {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    if (cursor_->bof()) throw com::ComError(kAdErrNoCurrentRecord, kNoCurrentRecordText);
    // From row 0 this reaches -1, which is BOF.
    --cursor_->position;
    return S_OK;
  });
}

HRESULT Recordset::MoveLast() {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    // Clamped to 0, so an empty row set ends at position 0, which is EOF.
    cursor_->position = std::max<int64_t>(cursor_->rows->recordCount() - 1, 0);
    return S_OK;
  });
}

HRESULT Recordset::Move(int32_t count) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    // Move(0) never fails, even off the rows; a move that starts past the end it heads for does.
    if (count != 0 && ((count > 0 && cursor_->eof()) || (count < 0 && cursor_->bof())))
      throw com::ComError(kAdErrNoCurrentRecord, kNoCurrentRecordText);
    // Past either end the cursor stops just outside the rows, as ADO's does.
    cursor_->position = std::clamp<int64_t>(cursor_->position + count, -1, cursor_->rows->recordCount());
    return S_OK;
  });
}

// Reads up to the requested number of rows from the current row and leaves the cursor just after
// them.
HRESULT Recordset::GetRows(VARIANT rowsArg, VARIANT start, VARIANT fields, VARIANT* result) {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    cursor_->requireOpen();
    // Only the row count argument may be given; a start or field list is refused rather than
    // ignored.
    if (!isMissing(start) || !isMissing(fields))
      throw com::ComError(kAdErrInvalidArgument, "Only GetRows with a row count is supported.");
    const RowSet& rows = *cursor_->rows;
    // An empty row set or a cursor at EOF has nothing to read and fails like MoveNext at EOF.
    if (cursor_->eof() || rows.recordCount() == 0) throw com::ComError(kAdErrNoCurrentRecord, kNoCurrentRecordText);
    // At BOF reading begins with the first row.
    cursor_->position = std::max<int64_t>(cursor_->position, 0);
    // Example: ten rows at position 7: count starts at 3; GetRows(5) keeps 3, GetRows(2) reads 2,
    // and -1 or an omitted count reads all 3.
    int64_t count = rows.recordCount() - cursor_->position;
    if (!isMissing(rowsArg)) {
      com::Variant wanted;
      if (com::VariantChangeType(&wanted, &com::derefVariant(rowsArg), 0, com::VT_I4) != S_OK)
        throw com::ComError(kAdErrInvalidArgument, "Arguments are of the wrong type, are out of acceptable range, or are "
                                           "in conflict with one another.");
      if (wanted.lVal >= 0) count = std::min<int64_t>(count, wanted.lVal);  // -1: all the rest
    }
    // First index the field, second the row.
    com::SAFEARRAYBOUND bounds[2] = {{static_cast<uint32_t>(rows.columnCount()), 0},
                                     {static_cast<uint32_t>(count), 0}};
    // The first dimension varies fastest in the array's memory, so cell (field j, row i) sits at i
    // * columnCount() + j, as the loop writes it.
    com::SAFEARRAY* array = com::SafeArrayCreate(com::VT_VARIANT, 2, bounds);
    if (!array) throw com::ComError(com::E_OUTOFMEMORY, "Out of memory.");
    void* data = nullptr;
    com::SafeArrayAccessData(array, &data);
    auto* cells = static_cast<VARIANT*>(data);
    for (int64_t i = 0; i < count; ++i)
      for (int32_t j = 0; j < rows.columnCount(); ++j)
        cellToVariant(rows.cell(cursor_->position + i, j), rows.column(j),
                      &cells[i * rows.columnCount() + j]);
    com::SafeArrayUnaccessData(array);
    // After the example above with all 3 rows read, position is 10, which is EOF; a count of 0
    // leaves it unchanged.
    cursor_->position += count;
    result->vt = com::VT_ARRAY | com::VT_VARIANT;
    result->parray = array;
    return S_OK;
  });
}

HRESULT Recordset::Close() {
  return guarded(IAdoRecordset::kIid, "Recordset", [&] {
    // Closing twice reports the object closed.
    cursor_->requireOpen();
    // The rows stay held by the cursor; rows() returns null from now on and every guarded member
    // fails with object closed.
    cursor_->open = false;
    return S_OK;
  });
}

}  // namespace platform::ado
