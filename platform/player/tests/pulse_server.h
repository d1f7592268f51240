// A private PulseAudio server for one test: its own runtime and home folders,
// a null sink named "Quarn_Audio_Test", stopped by its process id.
#pragma once

#include <sys/types.h>

#include <string>

namespace player::testing {

class PulseServer {
 public:
  // Starts the server and waits until its socket accepts connections; sets
  // PULSE_SERVER for the process. Nothing runs when started() is false.
  explicit PulseServer(const std::string& folder);
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& why() const { return why_; }
  static constexpr const char* kSinkName = "quarn_test";
  static constexpr const char* kSinkDescription = "Quarn_Audio_Test";

 private:
  pid_t pid_ = -1;
  std::string why_;
};

}  // namespace player::testing
