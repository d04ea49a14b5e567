// The example of docs/devices.md, a PS/2 keyboard and a serial port behind
// one LPC bridge, boots the default machine with both as consoles: both
// drivers start and neither console instance is pruned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"

namespace qx::host {
namespace {

constexpr const char* kKeyboard = "PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0303,0x0)";
constexpr const char* kTerminal = "PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0)/Uart(115200,8,N,1)/VenPcAnsi()";

std::string hexOf(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x ", byte);
    text += digits;
  }
  return text;
}

TEST(IsaConsolesTest, AKeyboardAndASerialPortBehindOneBridgeAreBothConsoles) {
  MachineDescription base = defaultMachine();
  nlohmann::json json = base.json;
  // The default machine's LPC bridge holds its keyboard; a serial port joins it.
  nlohmann::json* lpc = nullptr;
  for (nlohmann::json& device : json["devices"][0]["children"]) {
    if (device.value("name", "") == "lpc") lpc = &device;
  }
  ASSERT_NE(lpc, nullptr);
  (*lpc)["children"] =
      nlohmann::json::parse(R"j([{"type": "ps2-keyboard"}, {"type": "serial-port", "name": "com1"}])j");
  json["variables"].push_back({{"name", "ConIn"}, {"hex", hexOf(devicePathFromText(kKeyboard))}});
  json["variables"].push_back({{"name", "ConOut"}, {"hex", hexOf(devicePathFromText(kTerminal))}});
  Machine machine(parseMachineDescription(json, base.baseDirectory));
  const RunResult result = Runner(machine).run();
  EXPECT_EQ(result.outcome["kind"], "os-loader") << result.outcome.dump(2);

  for (const auto& [name, path] : {std::pair{u"ConIn", kKeyboard}, std::pair{u"ConOut", kTerminal}}) {
    const StoredVariable* kept = machine.store().find(name, gEfiGlobalVariableGuid);
    ASSERT_NE(kept, nullptr);
    // The instance is still there (the firmware may add its own beside it).
    EXPECT_NE(devicePathToText(kept->data).find(devicePathToText(devicePathFromText(path))), std::string::npos)
        << devicePathToText(kept->data);
  }
  std::vector<std::string> started;
  for (const TimelineEvent& event : machine.timeline().events(0)) {
    if (event.kind == "driver-start") started.push_back(event.summary());
  }
  for (const char* start : {"PS/2 Keyboard Driver on PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0303,0x0): EFI_SUCCESS",
                            "Serial Terminal Driver on PciRoot(0x0)/Pci(0x1f,0x0)/Serial(0x0): EFI_SUCCESS"}) {
    EXPECT_EQ(std::count(started.begin(), started.end(), start), 1) << start;
  }
}

}  // namespace
}  // namespace qx::host
