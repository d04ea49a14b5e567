#pragma once
// Watches one power-on as it is recorded and ends it when it can no longer
// get anywhere: a boot-loop cycle that starts after a cycle in which nothing
// booted, or a boot that runs past its limits.

#include <cstdint>

#include "host/machine/MachineDescription.h"
#include "host/machine/Timeline.h"

namespace qx::host {

class BootWatch {
 public:
  // The progress code that opens each cycle of the boot loop.
  static constexpr uint32_t kBootCycleProgressCode = 0xF0F070B9;

  explicit BootWatch(BootLimits limits) : limits_(limits) {}

  // Follows the boot through its events. Throws BootEnd (NoBootDevice) when
  // a cycle starts and no image started in the previous cycle returned
  // EFI_SUCCESS, BootEnd (Error) past the virtual-time limit.
  void observe(const TimelineEvent& event);

  // Counts one firmware service call made at virtual time nowUs; throws
  // BootEnd (Error) past either limit, so that a driver polling in a loop
  // that records nothing is stopped too.
  void countServiceCall(uint64_t nowUs);

  uint64_t cycles() const { return cycles_; }
  uint64_t serviceCalls() const { return serviceCalls_; }

 private:
  void checkTime(uint64_t nowUs) const;

  BootLimits limits_;
  uint64_t cycles_ = 0;
  bool bootedInCycle_ = false;
  uint64_t serviceCalls_ = 0;
};

}  // namespace qx::host
