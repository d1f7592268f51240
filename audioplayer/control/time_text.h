// The time label's numbers: whole seconds as minutes and seconds, each at
// least two digits ("02:05"; minutes may pass 99).
#pragma once

#include <cstdint>
#include <string>

namespace audioplayer {

std::string MinutesSeconds(int64_t seconds);

}  // namespace audioplayer
