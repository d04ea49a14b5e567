#pragma once
// Powers a machine on, again after each reset up to a limit: for each
// power-on a fresh firmware with the machine's platform services, the
// driver freshly loaded (its PE32+ image from the DXE volume, or the ELF
// module) and its entry point run as the DXE dispatcher would run it, then
// the BDS architectural protocol's Entry, until the boot ends.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/console/ScreenSnapshot.h"
#include "host/machine/DriverForm.h"
#include "host/machine/DriverModule.h"
#include "host/machine/Machine.h"

namespace qx::host {

struct RunOptions {
  unsigned maxBoots = 3;  // power-ons in this run, resets included
  // "pe" (the PE32+ image, loaded from the DXE volume) or "elf" (the
  // module); anything else ends the run with the outcome "error".
  std::string driverForm = defaultDriverFormName();
  std::string driverImage = defaultDriverImagePath();
  std::string driverModule = DriverModule::defaultPath();
  // The nth pool allocation attempt of the run (1 = the first, counted over
  // every power-on) fails with out-of-resources; 0 fails none. For people
  // who check that their machine survives it (`qxbds boot --fail-allocation`).
  uint64_t failAllocation = 0;
  // Keep a snapshot of the last screen (for `--screen FILE.png`), and of every
  // screen each power-on showed (for `--screens DIR`).
  bool keepLastScreen = false;
  bool keepEveryScreen = false;
  // Keep the console's text when the run ends (lastScreen, lastScreenFile);
  // a caller that wants the outcome alone turns it off and saves its making.
  bool keepScreenText = true;
};

struct RunResult {
  nlohmann::json outcome;           // the last power-on's outcome (docs/timeline.md)
  int exitCode = 1;                 // what `qxbds boot` exits with for it
  unsigned boots = 0;               // power-ons made
  uint64_t allocationAttempts = 0;  // pool allocations tried over the power-ons (what failAllocation counts)
  std::string lastScreen;           // the console's text when the run ended (with keepScreenText)
  std::string lastScreenFile;       // the same with its attribute layer, as --screen writes it
  std::optional<ScreenSnapshot> lastScreenSnapshot;  // with keepLastScreen or keepEveryScreen
  std::vector<ScreenSnapshot> screens;               // with keepEveryScreen: every screen of every power-on, in order
};

class Runner {
 public:
  Runner(Machine& machine, RunOptions options = {});

  // Runs until an OS loader takes over, nothing can be booted, a key is
  // awaited with none left, the reset limit is reached or the boot fails.
  // Everything observed goes on the machine's timeline. Failures of the host
  // or the driver module end the run with the outcome "error"; nothing
  // escapes as an exception.
  RunResult run();

 private:
  enum class Next { PowerOnAgain, Stop };
  Next powerOn(unsigned index, RunResult& result);

  Machine& machine_;
  RunOptions options_;
  uint64_t allocationsUntilFailure_ = 0;  // counts down over the power-ons
};

}  // namespace qx::host
