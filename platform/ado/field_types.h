// ADO data type numbers, the 38 field-type names by ordinal, and how a column's ADO type
// maps to a field type (the rule pages see in a result's column list).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::ado {

enum AdoType : int32_t {
  adEmpty = 0,
  adSmallInt = 2,
  adInteger = 3,
  adSingle = 4,
  adDouble = 5,
  adCurrency = 6,
  adDate = 7,
  adBSTR = 8,
  adIDispatch = 9,
  adError = 10,
  adBoolean = 11,
  adVariant = 12,
  adIUnknown = 13,
  adDecimal = 14,
  adTinyInt = 16,
  adUnsignedTinyInt = 17,
  adUnsignedSmallInt = 18,
  adUnsignedInt = 19,
  adBigInt = 20,
  adUnsignedBigInt = 21,
  adFileTime = 64,
  adGUID = 72,
  adBinary = 128,
  adChar = 129,
  adWChar = 130,
  adNumeric = 131,
  adDBDate = 133,
  adDBTime = 134,
  adDBTimeStamp = 135,
  adChapter = 136,
  adDBFileTime = 137,
  adPropVariant = 138,
  adVarNumeric = 139,
  adVarChar = 200,
  adLongVarChar = 201,
  adVarWChar = 202,
  adLongVarWChar = 203,
  adVarBinary = 204,
  adLongVarBinary = 205,
};

enum class FieldType : uint8_t {
  ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency, ftBCD, ftDate,
  ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle,
  ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
  ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd,
};

inline constexpr int32_t kFieldTypeCount = 38;
// What a field-type name outside the table reads as.
inline constexpr uint8_t kNoFieldType = 255;

// The name for ordinals 0..37; empty for any other.
std::string_view fieldTypeName(int32_t ordinal);
// The ordinal of a name (exact letter case), or kNoFieldType.
uint8_t fieldTypeFromName(std::string_view name);

struct ColumnInfo;
// The field type a column presents as; none for ADO types that are not fields.
std::optional<FieldType> fieldTypeOfColumn(const ColumnInfo& column);

}  // namespace platform::ado
