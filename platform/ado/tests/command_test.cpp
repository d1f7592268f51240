/*
 * Checks Command's handling of named ":name" parameters: every occurrence becomes its own "?" that
 * carries the value, names match without regard to case, and a parameter never set is refused at
 * bind. It also covers turning parsing off, replacing the text, and declared field types that
 * convert text values when bound.
 */
#include "platform/ado/command.h"

#include <gtest/gtest.h>

#include "platform/ado/db_error.h"
#include "platform/ado/field_types.h"
#include "platform/ado/ole_date.h"

namespace platform::ado {
namespace {

// The name list keeps each name once, in its first spelling, while ID's two occurrences produce
// two markers that each carry the value 7.
TEST(Command, OneParameterServesEveryOccurrenceCaseInsensitively) {
  Command c("select * from T where a=:ID or b=:id and c=:Name");
  EXPECT_EQ(c.parameterNames(), (std::vector<std::string>{"ID", "Name"}));
  c.setParamValue("id", Value::integer(7));
  c.setParamValue("NAME", Value::text("x"));
  const BoundStatement b = c.bind();
  EXPECT_EQ(b.text, "select * from T where a=? or b=? and c=?");
  EXPECT_EQ(b.values, (std::vector<Value>{Value::integer(7), Value::integer(7), Value::text("x")}));
}

// Null set explicitly counts as a value; B is left unset, so bind throws kNoValueGiven instead of
// binding NULL.
TEST(Command, UnknownNameThrowsAndUnsetParameterIsRefusedNotNull) {
  Command c("select :A, :B");
  EXPECT_THROW(c.setParamValue("C", Value::integer(1)), DbError);
  c.setParamValue("A", Value::null());
  try {
    c.bind();
    FAIL() << "an unset parameter must not bind";
  } catch (const DbError& e) {
    EXPECT_STREQ(e.what(), kNoValueGiven);
  }
}

TEST(Command, ParsingOffKeepsColonsAndNewTextDropsOldParameters) {
  // With parsing off, neither the colon in '10:30' nor ":x" is treated as a parameter, and the
  // text binds unchanged.
  Command plain("select '10:30', :x", false);
  EXPECT_TRUE(plain.parameterNames().empty());
  EXPECT_EQ(plain.bind().text, "select '10:30', :x");

  Command c("insert into T(A)values(:A);");
  c.setParamValue("A", Value::integer(1));
  c.setText("Select @@identity As NewId");
  EXPECT_FALSE(c.hasParameter("A"));
  EXPECT_EQ(c.bind().text, "Select @@identity As NewId");
}

}  // namespace
}  // namespace platform::ado

namespace platform::ado {
namespace {

// Each case goes through two occurrences of A, and both must carry the converted value. Integer
// text beyond 2^53 stays an exact integer, "1.5" declared integer becomes a real, and date text
// may use "-", "/" or "." with surrounding blanks.
TEST(Command, DeclaredTypesConvertTextsWhenBound) {
  constexpr uint8_t kDateTime = static_cast<uint8_t>(FieldType::ftDateTime);
  constexpr uint8_t kBoolean = static_cast<uint8_t>(FieldType::ftBoolean);
  constexpr uint8_t kInteger = static_cast<uint8_t>(FieldType::ftInteger);
  constexpr uint8_t kFloat = static_cast<uint8_t>(FieldType::ftFloat);
  constexpr uint8_t kString = static_cast<uint8_t>(FieldType::ftString);
  const double may1 = *parseIsoDateTime("2024-05-01 00:00:00");
  struct Case {
    uint8_t type;
    Value given;
    Value bound;
  };
  const Case cases[] = {
      {kDateTime, Value::text("2024-5-1"), Value::date(may1)},
      {kDateTime, Value::text("2024/5/1 0:00:00"), Value::date(may1)},
      {kDateTime, Value::text(" 2024.05.01 "), Value::date(may1)},
      {kDateTime, Value::date(may1), Value::date(may1)},
      {kDateTime, Value::null(), Value::null()},
      {kBoolean, Value::text("TRUE"), Value::boolean(true)},
      {kBoolean, Value::text("-1"), Value::boolean(true)},
      {kBoolean, Value::text("False"), Value::boolean(false)},
      {kInteger, Value::text("9007199254740993"), Value::integer(9007199254740993)},
      {kInteger, Value::text("1.5"), Value::real(1.5)},
      {kFloat, Value::text("2"), Value::real(2)},
      {kString, Value::text("2024-5-1"), Value::text("2024-5-1")},
      {kNoFieldType, Value::text("x"), Value::text("x")},
  };
  for (const Case& c : cases) {
    Command command("select :A, :A");
    command.setParamValue("A", c.given, c.type);
    EXPECT_EQ(command.bind().values, (std::vector<Value>{c.bound, c.bound})) << int(c.type) << c.given.asText();
  }
}

TEST(Command, TextThatIsNoValueOfItsTypeFailsTheBind) {
  const std::pair<FieldType, const char*> cases[] = {
      {FieldType::ftDateTime, "not a date"}, {FieldType::ftDate, "2024-02-30"}, {FieldType::ftBoolean, "yes"},
      {FieldType::ftInteger, "12abc"},       {FieldType::ftCurrency, ""},
  };
  // Each text that is no value of its declared type, such as February 30 or empty currency, is
  // accepted when set and fails only at bind.
  for (const auto& [type, text] : cases) {
    Command command("select :A");
    command.setParamValue("A", Value::text(text), static_cast<uint8_t>(type));
    EXPECT_THROW(command.bind(), DbError) << text;
  }
  // A value set later without a type keeps the declared one.
  Command command("select :A");
  command.setParamValue("A", Value::text("1"), static_cast<uint8_t>(FieldType::ftInteger));
  command.setParamValue("A", Value::text("x"));
  EXPECT_THROW(command.bind(), DbError);
}

}  // namespace
}  // namespace platform::ado
