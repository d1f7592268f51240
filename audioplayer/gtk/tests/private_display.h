// A private X server for one test process: Xvfb on a display it picks, made
// the process's display, and stopped by its process id.
#pragma once

#include <sys/types.h>

#include <string>

namespace audioplayer::testing {

class PrivateDisplay {
 public:
  PrivateDisplay();
  ~PrivateDisplay();
  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

}  // namespace audioplayer::testing
