// A platform configured for fast boot: input consoles connected on demand,
// the platform mode flag set (the hot-key stage connects the platform's
// connect list instead of every controller) and USB connected only where
// that list names it. The keyboard stays unstarted only when nothing
// connects it: the hot-key stage's connect-all does, and so does the list's
// recursive USB entry on a machine without the USB controller it names
// (the entry then stops at the root bridge, whose recursive connect starts
// every device behind it).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace qx::host {
namespace {

struct FastBootCase {
  const char* name;
  bool platformModeFlag;
  bool familyUsbController;  // the xHCI at Pci(0x14,0x0) that the platform's connect list names
  bool keyboardStarted;
};

TEST(FastBootScenarioTest, TheKeyboardIsStartedOnlyWhereAConnectReachesIt) {
  const FastBootCase cases[] = {
      {"on demand, every controller connected", false, false, true},
      {"flag set, no controller at the listed USB path", true, false, true},
      {"flag set, the family's USB controller present", true, true, false},
  };
  const MachineDescription base = defaultMachine();
  for (const FastBootCase& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json json = base.json;
    json["settings"]["PlatformBootTimeout"] = 0;
    json["settings"]["ConInConnectOnDemand"] = true;
    json["settings"]["UsbDeferredConnect"] = true;
    // The extended bank's register 0x6B is byte 0x80 + 0x6B of the machine's CMOS.
    if (c.platformModeFlag) json["hardware"]["cmos"]["0xEB"] = "0x01";
    if (c.familyUsbController) {
      json["devices"][0]["children"].push_back(
          {{"type", "pci"}, {"name", "xhci"}, {"device", 0x14}, {"class", "0x0C0330"}});
    }
    Machine machine(parseMachineDescription(json, base.baseDirectory));
    const RunResult result = Runner(machine, RunOptions{.maxBoots = 1}).run();
    ASSERT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2);

    std::vector<std::string> started;
    for (const TimelineEvent& event : machine.timeline().events(0)) {
      if (event.kind == "driver-start" && event.fields.value("status", "") == "EFI_SUCCESS") {
        started.push_back(event.fields.value("driver", ""));
      }
    }
    const auto startedOnce = [&](const char* driver) { return std::count(started.begin(), started.end(), driver); };
    EXPECT_EQ(startedOnce("PS/2 Keyboard Driver"), c.keyboardStarted ? 1 : 0);
    // The boot path itself is connected either way.
    EXPECT_EQ(startedOnce("AHCI Bus Driver"), 1);
  }
}

}  // namespace
}  // namespace qx::host
