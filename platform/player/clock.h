// Time source of the silent output and of position interpolation: the steady
// clock in real playback, a hand-advanced one when tests drive the engine.
#pragma once

#include <atomic>
#include <cstdint>

namespace player {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t nowMicros() const = 0;
  virtual void sleepMicros(int64_t micros) = 0;
};

class SteadyClock final : public Clock {
 public:
  int64_t nowMicros() const override;
  void sleepMicros(int64_t micros) override;
};

// Advanced by hand; sleeping on it moves it forward, so nothing waits on it.
class ManualClock final : public Clock {
 public:
  int64_t nowMicros() const override { return now_.load(); }
  void sleepMicros(int64_t micros) override { advance(micros); }
  void advance(int64_t micros) { now_ += micros; }

 private:
  std::atomic<int64_t> now_{0};
};

}  // namespace player
