#pragma once
// Watches one power-on as it is recorded and ends it when it can no longer
// get anywhere: the firmware waits for a key with none left to come (on the
// boot-failure screen: nothing could be booted), a boot-loop cycle starts
// after a cycle in which nothing booted, or the boot runs past its limits.

#include <cstdint>
#include <functional>

#include "host/machine/MachineDescription.h"
#include "host/machine/Timeline.h"

namespace qx::host {

class BootWatch {
 public:
  // The progress code that opens each cycle of the boot loop.
  static constexpr uint32_t kBootCycleProgressCode = 0xF0F070B9;
  // The first line of the firmware's boot-failure screen.
  static constexpr const char* kBootFailureText = "BootDevice Not Found";
  // Virtual time with nothing recorded and no key left after which the
  // firmware is taken to be waiting for a key for ever. Far above any
  // prompt or boot timeout, far below the virtual-time limit.
  static constexpr uint64_t kIdleKeyWaitUs = 10ull * 60 * 1000 * 1000;

  // keysLeft tells whether the keyboard still has keys to give (typed or
  // scripted); none given means there is no keyboard.
  explicit BootWatch(BootLimits limits, std::function<bool()> keysLeft = {})
      : limits_(limits), keysLeft_(std::move(keysLeft)) {}

  // Follows the boot through its events. Throws BootEnd (NoBootDevice) when
  // a cycle starts and no image started in the previous cycle returned
  // EFI_SUCCESS, BootEnd (Error) past the virtual-time limit.
  void observe(const TimelineEvent& event);

  // Counts one firmware service call made at virtual time nowUs. Throws
  // BootEnd (Error) past either limit, and BootEnd (NoBootDevice after the
  // boot-failure screen, KeyWait otherwise) when the firmware has gone on
  // for kIdleKeyWaitUs without recording anything and no key is left: it is
  // polling for a key that never comes.
  void countServiceCall(uint64_t nowUs);

  // Whether the boot-failure screen was shown in this power-on; a key wait
  // after it means that nothing could be booted.
  bool failureScreenShown() const { return failureScreenShown_; }

  uint64_t cycles() const { return cycles_; }

 private:
  void checkTime(uint64_t nowUs) const;

  BootLimits limits_;
  std::function<bool()> keysLeft_;
  uint64_t cycles_ = 0;
  bool bootedInCycle_ = false;
  bool failureScreenShown_ = false;
  uint64_t lastEventUs_ = 0;
  uint64_t serviceCalls_ = 0;
};

}  // namespace qx::host
