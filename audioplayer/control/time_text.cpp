#include "audioplayer/control/time_text.h"

#include <cstdio>

namespace audioplayer {

std::string MinutesSeconds(int64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                static_cast<long long>(seconds % 60));
  return text;
}

}  // namespace audioplayer
