// Virtual time of one power-on, in microseconds since power-on. Nothing in the
// machine sleeps: Stall, timers and waits move this clock instead.
#pragma once

#include <cstdint>
#include <limits>

namespace qx::host {

class VirtualClock {
 public:
  uint64_t nowUs() const { return nowUs_; }

  // Saturates instead of wrapping, so a bogus huge Stall cannot turn time back.
  void advanceUs(uint64_t us) {
    nowUs_ = us > std::numeric_limits<uint64_t>::max() - nowUs_ ? std::numeric_limits<uint64_t>::max() : nowUs_ + us;
  }

  // Moves to an absolute time; the clock never goes backwards.
  void advanceToUs(uint64_t timeUs) {
    if (timeUs > nowUs_) nowUs_ = timeUs;
  }

 private:
  uint64_t nowUs_ = 0;
};

}  // namespace qx::host
