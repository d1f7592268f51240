// A private PulseAudio server for one test with a null sink named "Quarn_Audio_Test".
#pragma once

#include <string>

#include "platform/testaudio/private_pulse_server.h"

namespace player::testing {

class PulseServer : public platform::testing::PrivatePulseServer {
 public:
  static constexpr const char* kSinkName = "quarn_test";
  static constexpr const char* kSinkDescription = "Quarn_Audio_Test";

  // Sets PULSE_SERVER for the process while it runs; nothing runs when started() is false.
  explicit PulseServer(const std::string& folder)
      : PrivatePulseServer(folder, {std::string("module-null-sink sink_name=") + kSinkName +
                                    " sink_properties=device.description=" + kSinkDescription}) {}
};

}  // namespace player::testing
