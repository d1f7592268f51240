// The read-only recordset pages receive: a materialised row set with a cursor, offered through
// IDispatch with the common ADO members (Fields, EOF/BOF, Move*, RecordCount, GetRows, Close).
#pragma once

#include <memory>

#include "platform/ado/row_set.h"
#include "platform/com/dispatch_impl.h"
#include "platform/com/error_info.h"
#include "platform/com/object.h"

namespace platform::ado {

struct IAdoField : com::IDispatch {
  static constexpr com::GUID kIid = com::makeGuid("{3C2F8A10-5B7D-4E21-9C36-7A1D0E4F5B01}");
  using Base = com::IDispatch;
  virtual com::HRESULT get_Value(com::VARIANT* value) = 0;
  virtual com::HRESULT get_Name(com::BSTR* name) = 0;
  virtual com::HRESULT get_Type(int32_t* type) = 0;
  virtual com::HRESULT get_DefinedSize(int32_t* size) = 0;
  virtual com::HRESULT get_ActualSize(int32_t* size) = 0;
  virtual com::HRESULT get_Precision(int32_t* precision) = 0;
  virtual com::HRESULT get_NumericScale(int32_t* scale) = 0;

 protected:
  ~IAdoField() = default;
};

struct IAdoFields : com::IDispatch {
  static constexpr com::GUID kIid = com::makeGuid("{3C2F8A10-5B7D-4E21-9C36-7A1D0E4F5B02}");
  using Base = com::IDispatch;
  virtual com::HRESULT get_Item(com::VARIANT index, com::VARIANT* field) = 0;
  virtual com::HRESULT get_Count(int32_t* count) = 0;

 protected:
  ~IAdoFields() = default;
};

// Also the identifier a page's object is asked for to learn that it is one of our recordsets.
struct IAdoRecordset : com::IDispatch {
  static constexpr com::GUID kIid = com::makeGuid("{3C2F8A10-5B7D-4E21-9C36-7A1D0E4F5B03}");
  using Base = com::IDispatch;
  // With an index: that field, as rs("NAME") and rs(0) read it.
  virtual com::HRESULT get_Fields(com::VARIANT index, com::VARIANT* result) = 0;
  virtual com::HRESULT get_EOF(com::VARIANT_BOOL* eof) = 0;
  virtual com::HRESULT get_BOF(com::VARIANT_BOOL* bof) = 0;
  virtual com::HRESULT get_RecordCount(int32_t* count) = 0;
  virtual com::HRESULT get_State(int32_t* state) = 0;
  virtual com::HRESULT get_AbsolutePosition(int32_t* position) = 0;
  virtual com::HRESULT MoveFirst() = 0;
  virtual com::HRESULT MoveNext() = 0;
  virtual com::HRESULT MovePrevious() = 0;
  virtual com::HRESULT MoveLast() = 0;
  virtual com::HRESULT Move(int32_t count) = 0;
  // Fields x rows from the current row on; moves past the rows read.
  virtual com::HRESULT GetRows(com::VARIANT rows, com::VARIANT start, com::VARIANT fields,
                               com::VARIANT* result) = 0;
  virtual com::HRESULT Close() = 0;

 protected:
  ~IAdoRecordset() = default;
};

// The cursor over one row set, shared by a recordset and the field objects it hands out.
struct RecordsetCursor {
  RowSetPtr rows;
  int64_t position = 0;  // -1 before the first row, recordCount() after the last
  bool open = true;

  bool eof() const { return position >= rows->recordCount(); }
  bool bof() const { return position < 0 || rows->recordCount() == 0; }
  void requireOpen() const;
  void requireCurrentRow() const;
};

// A cell as the automation value pages read; raw bytes become an array of bytes.
void cellToVariant(const CellView& cell, const ColumnInfo& column, com::VARIANT* out);

inline constexpr com::MemberDesc kAdoFieldMembers[] = {
    com::propget<&IAdoField::get_Value>(0, "Value"),
    com::propget<&IAdoField::get_Name>(0x44C, "Name"),
    com::propget<&IAdoField::get_Type>(0x44E, "Type"),
    com::propget<&IAdoField::get_DefinedSize>(0x44F, "DefinedSize"),
    com::propget<&IAdoField::get_ActualSize>(0x455, "ActualSize"),
    com::propget<&IAdoField::get_Precision>(0x450, "Precision"),
    com::propget<&IAdoField::get_NumericScale>(0x451, "NumericScale"),
};
inline constexpr com::InterfaceDesc kAdoFieldDesc{"Field", IAdoField::kIid, kAdoFieldMembers};

inline constexpr com::MemberDesc kAdoFieldsMembers[] = {
    com::propget<&IAdoFields::get_Item>(0, "Item", "Index,Value"),
    com::propget<&IAdoFields::get_Count>(1, "Count"),
};
inline constexpr com::InterfaceDesc kAdoFieldsDesc{"Fields", IAdoFields::kIid, kAdoFieldsMembers};

inline constexpr com::MemberDesc kAdoRecordsetMembers[] = {
    com::propget<&IAdoRecordset::get_Fields>(0, "Fields", "Index,Value", {.optionalMask = 1}),
    com::propget<&IAdoRecordset::get_EOF>(0x406, "EOF"),
    com::propget<&IAdoRecordset::get_BOF>(0x3EA, "BOF"),
    com::propget<&IAdoRecordset::get_RecordCount>(0x417, "RecordCount"),
    com::propget<&IAdoRecordset::get_State>(0x41E, "State"),
    com::propget<&IAdoRecordset::get_AbsolutePosition>(0x3E8, "AbsolutePosition"),
    com::method<&IAdoRecordset::MoveFirst>(0x412, "MoveFirst"),
    com::method<&IAdoRecordset::MoveNext>(0x414, "MoveNext"),
    com::method<&IAdoRecordset::MovePrevious>(0x415, "MovePrevious"),
    com::method<&IAdoRecordset::MoveLast>(0x413, "MoveLast"),
    com::method<&IAdoRecordset::Move>(0x411, "Move", "NumRecords"),
    com::method<&IAdoRecordset::GetRows>(0x40B, "GetRows", "Rows,Start,Fields,Value",
                                         {.retval = true, .optionalMask = 0x7}),
    com::method<&IAdoRecordset::Close>(0x408, "Close"),
};
inline constexpr com::InterfaceDesc kAdoRecordsetDesc{"Recordset", IAdoRecordset::kIid, kAdoRecordsetMembers,
                                                      "A read-only recordset"};

class Recordset : public com::ComObject<Recordset, com::DispatchImpl<IAdoRecordset, kAdoRecordsetDesc>,
                                        com::SupportErrorInfoImpl<IAdoRecordset::kIid>> {
 public:
  // Answered only by this class: how the host finds its own recordsets behind page objects.
  static constexpr com::GUID kClassIid = com::makeGuid("{3C2F8A10-5B7D-4E21-9C36-7A1D0E4F5B04}");

  // Positioned on the first row.
  explicit Recordset(RowSetPtr rows);

  // Our recordset behind a page's object, or null for any other object.
  static Recordset* from(com::IUnknown* object);
  // The rows, for the host's own readers; null once closed.
  RowSetPtr rows() const { return cursor_->open ? cursor_->rows : nullptr; }
  bool isOpen() const { return cursor_->open; }

  com::HRESULT get_Fields(com::VARIANT index, com::VARIANT* result) override;
  com::HRESULT get_EOF(com::VARIANT_BOOL* eof) override;
  com::HRESULT get_BOF(com::VARIANT_BOOL* bof) override;
  com::HRESULT get_RecordCount(int32_t* count) override;
  com::HRESULT get_State(int32_t* state) override;
  com::HRESULT get_AbsolutePosition(int32_t* position) override;
  com::HRESULT MoveFirst() override;
  com::HRESULT MoveNext() override;
  com::HRESULT MovePrevious() override;
  com::HRESULT MoveLast() override;
  com::HRESULT Move(int32_t count) override;
  com::HRESULT GetRows(com::VARIANT rows, com::VARIANT start, com::VARIANT fields, com::VARIANT* result) override;
  com::HRESULT Close() override;

  void* queryExtraInterface(com::REFIID iid);

 private:
  std::shared_ptr<RecordsetCursor> cursor_;
};

}  // namespace platform::ado
