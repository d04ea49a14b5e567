#pragma once
// Watches one power-on as it is recorded and ends it when it can no longer
// get anywhere: the firmware waits for a key with none left to come (on the
// boot-failure screen: nothing could be booted), a boot-loop cycle starts
// after a cycle in which nothing booted, a cycle repeats the one before it
// event for event (an option that returns EFI_SUCCESS is started again and
// again), or the boot runs past its limits.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

  // Counts every time the firmware looked for a key. The idle key wait below
  // holds only when it looked since the last recorded event, so an image
  // stuck without asking for input runs into the virtual-time limit instead.
  using InputLooks = std::function<uint64_t()>;
  void setInputLooks(InputLooks looks) { inputLooks_ = std::move(looks); }

  // Names the image StartImage is running now (its device path), empty when
  // none: the virtual-time limit says which image the boot was stuck in.
  using ImageNamer = std::function<std::string()>;
  void setRunningImageNamer(ImageNamer namer) { runningImageNamer_ = std::move(namer); }

  // Names the boot option running now ("Boot0001"), empty when none.
  using OptionNamer = std::function<std::string()>;
  void setOptionNamer(OptionNamer namer) { optionNamer_ = std::move(namer); }

  // Follows the boot through its events. Throws BootEnd (NoBootDevice) when
  // a cycle starts and no image started in the previous cycle returned
  // EFI_SUCCESS; BootEnd (Error) when a cycle starts and the previous one
  // recorded the same events at the same times as the one before it, or
  // past the virtual-time limit.
  void observe(const TimelineEvent& event);

  // Counts one firmware service call made at virtual time nowUs. Throws
  // BootEnd (Error) past either limit, and BootEnd (NoBootDevice after the
  // boot-failure screen, KeyWait otherwise) when the firmware has gone on
  // for kIdleKeyWaitUs without recording anything and no key is left: it is
  // polling for a key that never comes (see setInputLooks).
  void countServiceCall(uint64_t nowUs);

  // Whether the boot-failure screen was shown in this power-on; a key wait
  // after it means that nothing could be booted.
  bool failureScreenShown() const { return failureScreenShown_; }

  uint64_t cycles() const { return cycles_; }

 private:
  void checkTime(uint64_t nowUs) const;

  void startCycle(uint64_t nowUs);

  BootLimits limits_;
  std::function<bool()> keysLeft_;
  OptionNamer optionNamer_;
  InputLooks inputLooks_;
  ImageNamer runningImageNamer_;
  uint64_t inputLooksAtLastEvent_ = 0;
  // A digest of each event of a cycle, its time counted from the cycle's start.
  std::vector<uint64_t> cycleEvents_;
  std::vector<uint64_t> previousCycleEvents_;
  uint64_t cycleStartUs_ = 0;
  // "Boot0001 (path)" for each image that returned EFI_SUCCESS in the cycle.
  std::vector<std::string> returnedInCycle_;
  uint64_t cycles_ = 0;
  bool bootedInCycle_ = false;
  bool failureScreenShown_ = false;
  uint64_t lastEventUs_ = 0;
  uint64_t serviceCalls_ = 0;
};

}  // namespace qx::host
