#include "platform/ado/command.h"

#include <gtest/gtest.h>

#include "platform/ado/db_error.h"

namespace platform::ado {
namespace {

TEST(Command, OneParameterServesEveryOccurrenceCaseInsensitively) {
  Command c("select * from T where a=:ID or b=:id and c=:Name");
  EXPECT_EQ(c.parameterNames(), (std::vector<std::string>{"ID", "Name"}));
  c.setParamValue("id", Value::integer(7));
  c.setParamValue("NAME", Value::text("x"));
  const BoundStatement b = c.bind();
  EXPECT_EQ(b.text, "select * from T where a=? or b=? and c=?");
  EXPECT_EQ(b.values, (std::vector<Value>{Value::integer(7), Value::integer(7), Value::text("x")}));
}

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
