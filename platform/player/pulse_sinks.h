// Lists the sinks of the PulseAudio server the environment points at, giving
// up after a bounded wait so that a missing server never blocks a caller.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace player {

struct PulseSink {
  std::string name;
  std::string description;
  bool isDefault = false;
};

// Nothing when no server answered within the wait.
std::optional<std::vector<PulseSink>> ListPulseSinks(int timeoutMillis = 1500);

}  // namespace player
