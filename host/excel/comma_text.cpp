/*
 * Splits the text in one forward scan with a shared position: blanks are skipped, each item is
 * read either as a quoted run or as a bare run that stops at a blank or the delimiter, and at most
 * one delimiter is consumed between items.
 */
#include "host/excel/comma_text.h"

namespace halvane {
namespace {

bool isBlank(char c) { return c != '\0' && static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::vector<std::string> SplitDelimitedText(std::string_view text, char delimiter) {
  // The text ends at a NUL, as the platform's strings did for this parser.
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> items;
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < text.size() && isBlank(text[p])) ++p;
  };
  skipBlanks();
  while (p < text.size()) {
    std::string item;
    if (text[p] == '"') {
      ++p;
      while (p < text.size()) {
        if (text[p] == '"') {
          // Inside quotes a doubled quote adds one quote and keeps the item open, while a single
          // quote closes it.
          if (p + 1 < text.size() && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const size_t start = p;
      while (p < text.size() && static_cast<unsigned char>(text[p]) > ' ' && text[p] != delimiter) ++p;
      item.assign(text.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < text.size() && text[p] == delimiter) {
      // Example: "a, b," gives "a", "b" and a last empty item, and "a,,b" gives "a", "", "b",
      // because the bare read stops at once on the second comma.
      if (p + 1 == text.size()) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

}  // namespace halvane
