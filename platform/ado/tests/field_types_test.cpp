/*
 * Checks the mapping between field-type ordinals and their ft names. Also checks
 * fieldTypeOfColumn, which picks a field type from a column's ADO type, precision, scale and
 * auto-increment flag. Ordinals outside the known range give an empty name, unknown names give
 * kNoFieldType, and name lookup is case-sensitive.
 */
#include "platform/ado/field_types.h"

#include <gtest/gtest.h>

#include "platform/ado/row_set.h"

namespace platform::ado {
namespace {

TEST(FieldTypes, NamesByOrdinal) {
  EXPECT_EQ(fieldTypeName(0), "ftUnknown");
  EXPECT_EQ(fieldTypeName(14), "ftAutoInc");
  EXPECT_EQ(fieldTypeName(24), "ftWideString");
  EXPECT_EQ(fieldTypeName(37), "ftFMTBcd");
  // Known ordinals run from 0 to 37; 38 and -1 fall outside and give an empty name.
  EXPECT_EQ(fieldTypeName(38), "");
  EXPECT_EQ(fieldTypeName(-1), "");
  EXPECT_EQ(fieldTypeFromName("ftString"), 1);
  EXPECT_EQ(fieldTypeFromName("ftstring"), kNoFieldType);
  EXPECT_EQ(fieldTypeFromName(""), kNoFieldType);
}

TEST(FieldTypes, ColumnMapping) {
  struct Case {
    int32_t ado;
    int32_t precision, scale;
    bool autoInc;
    const char* expected;  // nullptr: not a field
  };
  // A numeric column with scale 0 and precision 9 counts as an integer, or as auto-increment when
  // flagged. Precision 10, or any non-zero scale, gives ftBCD. Types with no field, adEmpty and
  // 132 here, give an empty optional.
  const Case cases[] = {
      {adSmallInt, 0, 0, false, "ftSmallint"},  {adTinyInt, 0, 0, false, "ftSmallint"},
      {adInteger, 10, 0, false, "ftInteger"},   {adInteger, 10, 0, true, "ftAutoInc"},
      {adUnsignedInt, 0, 0, false, "ftInteger"}, {adSingle, 0, 0, false, "ftFloat"},
      {adCurrency, 0, 0, false, "ftBCD"},       {adNumeric, 9, 0, false, "ftInteger"},
      {adNumeric, 9, 0, true, "ftAutoInc"},     {adNumeric, 10, 0, false, "ftBCD"},
      {adNumeric, 5, 2, false, "ftBCD"},        {adDecimal, 5, 0, false, "ftBCD"},
      {adDate, 0, 0, false, "ftDateTime"},      {adDBTimeStamp, 0, 0, false, "ftDateTime"},
      {adDBDate, 0, 0, false, "ftDate"},        {adDBTime, 0, 0, false, "ftTime"},
      {adVarWChar, 0, 0, false, "ftWideString"}, {adChar, 0, 0, false, "ftFixedChar"},
      {adVarChar, 0, 0, false, "ftString"},     {adLongVarWChar, 0, 0, false, "ftMemo"},
      {adBinary, 0, 0, false, "ftBytes"},       {adVarBinary, 0, 0, false, "ftVarBytes"},
      {adLongVarBinary, 0, 0, false, "ftBlob"}, {adBoolean, 0, 0, false, "ftBoolean"},
      {adUnsignedTinyInt, 0, 0, false, "ftWord"}, {adBigInt, 0, 0, false, "ftLargeint"},
      {adGUID, 0, 0, false, "ftGuid"},          {adVariant, 0, 0, false, "ftVariant"},
      {adIDispatch, 0, 0, false, "ftIDispatch"}, {adIUnknown, 0, 0, false, "ftInterface"},
      {adChapter, 0, 0, false, "ftDataSet"},    {adEmpty, 0, 0, false, nullptr},
      {132, 0, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    ColumnInfo col;
    col.adoType = c.ado;
    col.precision = c.precision;
    col.scale = c.scale;
    col.isAutoIncrement = c.autoInc;
    const auto ft = fieldTypeOfColumn(col);
    if (!c.expected) {
      EXPECT_FALSE(ft.has_value()) << c.ado;
    } else {
      ASSERT_TRUE(ft.has_value()) << c.ado;
      // The returned field type is cast to its ordinal so its name can be compared.
      EXPECT_EQ(fieldTypeName(static_cast<int32_t>(*ft)), c.expected) << c.ado;
    }
  }
}

}  // namespace
}  // namespace platform::ado
