// A platform configured for fast boot (host/machine/FastBootPlatform.h).
// With input consoles on demand the keyboard stays unstarted only when
// nothing else connects it: the hot-key stage's connect-all does, and so
// does the connect list's recursive USB entry on a machine without the USB
// controller it names (the entry then stops at the root bridge, whose
// recursive connect starts every device behind it).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/machine/DefaultMachine.h"
#include "host/machine/FastBootPlatform.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace qx::host {
namespace {

// The built-in machine with input on demand and USB deferred, and the rest
// of the fast-boot configuration as a case asks.
nlohmann::json onDemandMachine(const MachineDescription& base, bool platformModeFlag) {
  nlohmann::json json = base.json;
  json["settings"]["PlatformBootTimeout"] = 0;
  json["settings"]["ConInConnectOnDemand"] = true;
  json["settings"]["UsbDeferredConnect"] = true;
  // The extended bank's register 0x6B is byte 0x80 + 0x6B of the machine's CMOS.
  if (platformModeFlag) json["hardware"]["cmos"]["0xEB"] = "0x01";
  return json;
}

TEST(FastBootScenarioTest, TheKeyboardIsStartedOnlyWhereAConnectReachesIt) {
  const MachineDescription base = defaultMachine();
  nlohmann::json fastBoot = base.json;
  fastBoot["settings"]["PlatformBootTimeout"] = 0;
  configureAsFastBootPlatform(fastBoot);
  const struct {
    const char* name;
    nlohmann::json description;
    bool keyboardStarted;
  } cases[] = {
      {"on demand, every controller connected", onDemandMachine(base, false), true},
      {"flag set, no controller at the listed USB path", onDemandMachine(base, true), true},
      {"the fast-boot platform", fastBoot, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine(parseMachineDescription(c.description, base.baseDirectory));
    const RunResult result = Runner(machine, RunOptions{.maxBoots = 1}).run();
    ASSERT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2);

    std::vector<std::string> started;
    for (const TimelineEvent& event : machine.timeline().events(0)) {
      if (event.kind == "driver-start" && event.fields().value("status", "") == "EFI_SUCCESS") {
        started.push_back(event.fields().value("driver", ""));
      }
    }
    const auto starts = [&](const char* driver) { return std::count(started.begin(), started.end(), driver); };
    EXPECT_EQ(starts("PS/2 Keyboard Driver"), c.keyboardStarted ? 1 : 0);
    // The boot path itself is connected either way.
    EXPECT_EQ(starts("AHCI Bus Driver"), 1);
  }
}

// The first look for a key asks the firmware to connect its input consoles
// (the connect-ConIn event group): a confirmation screen in the security
// steps, before anything else has connected the keyboard, starts it and
// then reads the key from it.
TEST(FastBootScenarioTest, AScreenThatWaitsForAKeyConnectsTheKeyboardFirst) {
  const MachineDescription base = defaultMachine();
  nlohmann::json json = base.json;
  json["settings"]["PlatformBootTimeout"] = 0;
  configureAsFastBootPlatform(json);
  json["hardware"]["tpm"] = {{"version", "1.2"}, {"activated", false}};
  // A pending TPM request to activate the TPM, which asks the person at the keyboard.
  json["variables"].push_back(
      {{"name", "PhysicalPresence"}, {"guid", "0F6499B1-E9AD-493D-B9C2-2F90815C6CBC"}, {"hex", "03 00 00 00 00 00 00 00"}});
  json["variables"].push_back(
      {{"name", "PhysicalPresenceFlags"}, {"guid", "0F6499B1-E9AD-493D-B9C2-2F90815C6CBC"}, {"hex", "00 00"}});
  json["keys"] = {"F1"};
  Machine machine(parseMachineDescription(json, base.baseDirectory));
  (void)Runner(machine, RunOptions{.maxBoots = 1}).run();  // the accepted request ends in a reset

  std::vector<std::string> order;
  for (const TimelineEvent& event : machine.timeline().events(0)) {
    if (event.kind == "dialog" || event.kind == "key" ||
        (event.kind == "event-group" && event.summary().find("DB4E8151") != std::string::npos) ||
        (event.kind == "driver-start" && event.fields().value("driver", "") == "PS/2 Keyboard Driver")) {
      order.push_back(event.kind);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"dialog", "event-group", "driver-start", "key"}));
}

}  // namespace
}  // namespace qx::host
