/*
 * Formats whole seconds as padded minutes and seconds; 6000 gives "100:00", as minutes may grow.
 */
#include "audioplayer/control/time_text.h"

#include <cinttypes>
#include <cstdio>

namespace audioplayer {

std::string MinutesSeconds(int64_t seconds) {
  char text[48];
  std::snprintf(text, sizeof text, "%02" PRId64 ":%02" PRId64, seconds / 60, seconds % 60);
  return text;
}

}  // namespace audioplayer
