/*
 * Builds a machine with one serial port behind an LPC bridge and checks that connecting the root
 * bridge yields a text output terminal whose device path reflects the port's entry. Text written
 * to the terminal has to come out as a "serial" event on the timeline, and disconnecting the
 * bridge has to take the terminal away. Each test describes its port to build(), connects from
 * root() and then compares device paths as text.
 */
#include <gtest/gtest.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

using host::HandleDatabase;

class SerialMachine : public DriverFixture {
 protected:
  // The port is taken by value because its type is filled in here; a test gives just the fields it
  // is about.
  void build(nlohmann::json port) {
    port["type"] = "serial-port";
    auto lpc = nlohmann::json{{"type", "pci"}, {"name", "lpc"}, {"device", "0x1F"}, {"class", "0x060100"}};
    lpc["children"] = nlohmann::json::array({port});
    // nlohmann::json turns a braced list into an object when each element is a pair starting with
    // a string. The inner braces therefore make one bridge object, and the outer ones make it the
    // array's single element.
    auto devices = nlohmann::json::array({{{"type", "pci-root-bridge"}, {"children", nlohmann::json::array({lpc})}}});
    auto& fw = firmware();
    fw.setControllerConnector(host::buildMachineDevices(
        fw.handles(), [&fw](uint64_t us) { fw.clock().advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/"));
  }
  HandleDatabase& handles() { return firmware().handles(); }
  std::vector<std::string> terminalPaths() {
    std::vector<std::string> paths;
    for (EFI_HANDLE handle : handles().handlesWith(gEfiSimpleTextOutProtocolGuid)) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(handle, gEfiDevicePathProtocolGuid));
      if (path != nullptr) paths.push_back(host::devicePathToText(path, HandleDatabase::kMaxDevicePathBytes));
    }
    return paths;
  }
  EFI_HANDLE root() { return handles().handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0); }
};

TEST_F(SerialMachine, TheTerminalAppearsBehindTheBridgeAndItsLinesReachTheTimeline) {
  build({{"name", "com1"}});
  // Text outputs that exist before the connect are noted and removed from the later list, so the
  // comparison sees just what the connect added.
  const auto before = terminalPaths();
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, true), EFI_SUCCESS);
  auto after = terminalPaths();
  std::erase_if(after, [&](const std::string& path) { return std::count(before.begin(), before.end(), path) != 0; });
  const std::string wanted = host::devicePathToText(
      host::devicePathFromText("PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0)/Uart(115200,8,N,1)/VenPcAnsi()"));
  // The entry names neither uid nor baud, so this path also pins the defaults: UID 0 and 115200
  // baud.
  ASSERT_EQ(after, std::vector<std::string>{wanted});

  EFI_HANDLE terminal = nullptr;
  for (EFI_HANDLE handle : handles().handlesWith(gEfiSimpleTextOutProtocolGuid)) {
    auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(handle, gEfiDevicePathProtocolGuid));
    if (path != nullptr && host::devicePathToText(path, HandleDatabase::kMaxDevicePathBytes) == wanted) {
      terminal = handle;
    }
  }
  auto* out = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(handles().find(terminal, gEfiSimpleTextOutProtocolGuid));
  ASSERT_EQ(out->OutputString(out, const_cast<CHAR16*>(u"Booting\r\n")), EFI_SUCCESS);
  // The line is recorded without its line end: "Booting\r\n" gives one event with the text
  // "Booting".
  const auto lines = events("serial");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["port"], "com1");
  EXPECT_EQ(lines[0]["text"], "Booting");

  // The bridge's driver is the one the terminal's open names; disconnecting removes it.
  EFI_HANDLE bridge = nullptr;
  // The loop keeps the last handle with PCI I/O; the machine describes a single PCI device, the
  // LPC bridge.
  for (EFI_HANDLE handle : handles().handlesWith(gEfiPciIoProtocolGuid)) bridge = handle;
  ASSERT_EQ(firmware().disconnectController(bridge, nullptr, nullptr), EFI_SUCCESS);
  // The handle is tested for existence first, since the disconnect may delete it altogether; the
  // protocol is looked up only if it is still there.
  EXPECT_FALSE(handles().isHandle(terminal) && handles().hasProtocol(terminal, gEfiSimpleTextOutProtocolGuid));
}

TEST_F(SerialMachine, UidAndBaudComeFromTheEntry) {
  build({{"uid", "1"}, {"baud", "9600"}});
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, true), EFI_SUCCESS);
  const std::string wanted = host::devicePathToText(
      host::devicePathFromText("PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,1)/Uart(9600,8,N,1)/VenPcAnsi()"));
  const auto paths = terminalPaths();
  // Counting the wanted path, instead of comparing the whole list, leaves room for other text
  // outputs.
  EXPECT_EQ(std::count(paths.begin(), paths.end(), wanted), 1);
}

}  // namespace
}  // namespace qx::test
