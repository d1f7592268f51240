#include "platform/excel/ooxml_text.h"

#include <gtest/gtest.h>

namespace platform::excel {
namespace {

TEST(OoxmlText, EscapesDecodeAsOfficeProgramsWriteThem) {
  const struct {
    const char* stored;
    const char* text;
  } cases[] = {
      {"_x0041_", "A"},
      {"_x005F_x0041_", "_x0041_"},
      {"多行_x000D_\n第二行", "多行\r\n第二行"},
      {"_x000d_", "\r"},                   // hexadecimal digits in either case
      {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {"_xD83D_", "_xD83D_"},              // a lone surrogate stays as it stands
      {"_xDE00__x0041_", "_xDE00_A"},
      {"_X0041_", "_X0041_"},
      {"_x004_", "_x004_"},
      {"_x00411_", "_x00411_"},
      {"__x0041__", "_A_"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(decodeOoxmlEscapes(c.stored), c.text) << c.stored;
}

TEST(OoxmlText, ProtectedTextsDecodeToThemselves) {
  for (const char* text : {"_x0041_", "_x005F_x0041_", "a_x000D_b_xZZZZ_", "_xD83D_", "x_", "_x", ""})
    EXPECT_EQ(decodeOoxmlEscapes(protectOoxmlEscapes(text)), text) << text;
}

}  // namespace
}  // namespace platform::excel
