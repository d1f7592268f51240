/*
 * Maps field-type ordinals to and from their names using one table, and gives the field type a
 * column presents as from its ADO type. fieldTypeOfColumn first narrows small whole-number NUMERIC
 * columns to an integer, then chooses through a single switch. ADO types that are not fields give
 * no value.
 */
#include "platform/ado/field_types.h"

#include <array>

#include "platform/ado/row_set.h"

namespace platform::ado {
namespace {

// The entries follow the FieldType enumerators one for one, so an index here casts straight to
// FieldType and back.
constexpr std::array<std::string_view, kFieldTypeCount> kNames = {
    "ftUnknown",  "ftString",      "ftSmallint", "ftInteger",   "ftWord",      "ftBoolean",   "ftFloat",
    "ftCurrency", "ftBCD",         "ftDate",     "ftTime",      "ftDateTime",  "ftBytes",     "ftVarBytes",
    "ftAutoInc",  "ftBlob",        "ftMemo",     "ftGraphic",   "ftFmtMemo",   "ftParadoxOle", "ftDBaseOle",
    "ftTypedBinary", "ftCursor",   "ftFixedChar", "ftWideString", "ftLargeint", "ftADT",      "ftArray",
    "ftReference", "ftDataSet",    "ftOraBlob",  "ftOraClob",   "ftVariant",   "ftInterface", "ftIDispatch",
    "ftGuid",     "ftTimeStamp",   "ftFMTBcd",
};

}  // namespace

std::string_view fieldTypeName(int32_t ordinal) {
  // A negative ordinal, or one of 38 or more, gives an empty view rather than indexing past the
  // table.
  if (ordinal < 0 || ordinal >= kFieldTypeCount) return {};
  return kNames[static_cast<size_t>(ordinal)];
}

uint8_t fieldTypeFromName(std::string_view name) {
  // A linear search with exact case: "ftstring" or an empty name gives kNoFieldType (255), which
  // lies outside every ordinal.
  for (size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<uint8_t>(i);
  return kNoFieldType;
}

std::optional<FieldType> fieldTypeOfColumn(const ColumnInfo& column) {
  int32_t type = column.adoType;
  // A small whole-number NUMERIC behaves as an integer.
  if (type == adNumeric && column.scale == 0 && column.precision < 10) type = adInteger;
  switch (type) {
    case adSmallInt:
    case adTinyInt:
      return FieldType::ftSmallint;
    case adInteger:
    case adError:
    case adUnsignedInt:
      // Each of these integer types reports ftAutoInc when the column auto-increments, and
      // ftInteger otherwise.
      return column.isAutoIncrement ? FieldType::ftAutoInc : FieldType::ftInteger;
    case adSingle:
    case adDouble:
      return FieldType::ftFloat;
    case adCurrency:
    case adDecimal:
    case adNumeric:
    case adVarNumeric:
      return FieldType::ftBCD;
    case adDate:
    case adFileTime:
    case adDBTimeStamp:
    case adDBFileTime:
      return FieldType::ftDateTime;
    case adDBDate:
      return FieldType::ftDate;
    case adDBTime:
      return FieldType::ftTime;
    case adBSTR:
    case adWChar:
    case adVarWChar:
      return FieldType::ftWideString;
    case adChar:
      return FieldType::ftFixedChar;
    case adVarChar:
      return FieldType::ftString;
    case adLongVarChar:
    case adLongVarWChar:
      return FieldType::ftMemo;
    case adBinary:
      return FieldType::ftBytes;
    case adVarBinary:
      return FieldType::ftVarBytes;
    case adLongVarBinary:
      return FieldType::ftBlob;
    case adBoolean:
      return FieldType::ftBoolean;
    case adUnsignedTinyInt:
    case adUnsignedSmallInt:
      return FieldType::ftWord;
    case adBigInt:
    case adUnsignedBigInt:
      return FieldType::ftLargeint;
    case adGUID:
      return FieldType::ftGuid;
    case adVariant:
    case adPropVariant:
      return FieldType::ftVariant;
    case adIDispatch:
      return FieldType::ftIDispatch;
    case adIUnknown:
      return FieldType::ftInterface;
    case adChapter:
      return FieldType::ftDataSet;
    // Types with no case above, such as adEmpty, have no field type.
    default:
      return std::nullopt;
  }
}

}  // namespace platform::ado
