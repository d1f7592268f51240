#include "platform/excel/number_formats.h"

namespace platform::excel {

bool isBuiltInDateFormat(int32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

bool isDateFormatCode(std::string_view code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') {
      const size_t close = code.find('"', i + 1);
      if (close == std::string_view::npos) return false;
      i = close;
    } else if (c == '[') {
      // [h], [mm], [ss]: elapsed time; [Red], [$-409]: colour and locale.
      const size_t close = code.find(']', i + 1);
      if (close == std::string_view::npos) return false;
      const std::string_view inside = code.substr(i + 1, close - i - 1);
      if (!inside.empty() && inside.find_first_not_of("hHmMsS") == std::string_view::npos) return true;
      i = close;
    } else if (c == '\\' || c == '_' || c == '*') {
      ++i;  // the next character is literal or a fill
    } else if (c == ';') {
      return false;  // the positive section decides
    } else {
      switch (c | 0x20) {
        case 'y': case 'm': case 'd': case 'h': case 's': return true;
        default: break;
      }
    }
  }
  return false;
}

}  // namespace platform::excel
