// One PCI-to-ISA/LPC bridge with a PS/2 keyboard and a serial port: the ISA
// bus driver holds the bridge, and each device's driver holds its own ISA
// handle, so both work.

#include <gtest/gtest.h>
#include <uefi/Protocol/ComponentName.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "host/console/Console.h"
#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "host/devices/isa/IsaIo.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

using host::HandleDatabase;

constexpr const char* kKeyboard = "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0)";
constexpr const char* kSerialPort = "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0)";
// This is the serial port's path with two more nodes, one for the UART settings and one for the
// terminal type, so the terminal is a separate handle below the port's.
constexpr const char* kTerminal = "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0)/Uart(115200,8,N,1)/VenPcAnsi()";

// Sets up the machine that both tests share, but connects nothing. Each test chooses how far the
// connect goes, and handleAt() then shows which handles it made.
class IsaBusMachine : public DriverFixture {
 protected:
  void SetUp() override {
    host::Console::Settings settings;
    // The console's paths start at PciRoot(0x1) and the machine's at PciRoot(0x0), so a search for
    // a device under test cannot find a console handle.
    settings.inputDevicePath = host::devicePathFromText("PciRoot(0x1)/Pci(0x1f,0x0)/Keyboard(0x0)");
    settings.outputDevicePath = host::devicePathFromText("PciRoot(0x1)/Pci(0x2,0x0)/AcpiAdr(0x80010100)");
    firmware().console().install(settings);
    auto devices = nlohmann::json::parse(R"([{"type": "pci-root-bridge", "children": [
      {"type": "pci", "name": "lpc", "device": "0x1F", "class": "0x060100", "children": [
        {"type": "ps2-keyboard"}, {"type": "serial-port", "name": "com1"}]}]}])");
    auto& fw = firmware();
    fw.setControllerConnector(host::buildMachineDevices(
        fw.handles(), [&fw](uint64_t us) { fw.clock().advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/"));
  }
  HandleDatabase& handles() { return firmware().handles(); }
  EFI_HANDLE root() { return handles().handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0); }
  // at(0) throws while no handle carries PCI I/O, so the tests connect the root bridge before they
  // ask for the bridge.
  EFI_HANDLE bridge() { return handles().handlesWith(gEfiPciIoProtocolGuid).at(0); }
  EFI_HANDLE handleAt(const char* text) {
    // Parsing and printing the text gives it the same spelling as the paths printed from the
    // database below.
    const std::string wanted = host::devicePathToText(host::devicePathFromText(text));
    for (EFI_HANDLE handle : handles().allHandles()) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(handle, gEfiDevicePathProtocolGuid));
      if (path != nullptr && host::devicePathToText(path, HandleDatabase::kMaxDevicePathBytes) == wanted) return handle;
    }
    // Null means that no handle has this path. The tests use it both for devices not yet made and
    // for those removed again.
    return nullptr;
  }
  // The names of the drivers that hold the handle's `protocol` BY_DRIVER.
  std::vector<std::u16string> driversHolding(EFI_HANDLE handle, const EFI_GUID& protocol) {
    std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> opens;
    handles().openProtocolInformation(handle, &protocol, opens);
    std::vector<std::u16string> names;
    for (const auto& open : opens) {
      // BY_DRIVER is one bit of the attributes and can be combined with EXCLUSIVE, so it is tested
      // as a bit. Opens for a plain lookup or on behalf of a child controller do not have it and
      // are skipped.
      if ((open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) == 0) continue;
      // The agent of a BY_DRIVER open is the driver's own handle, so its name can be read from the
      // Component Name 2 protocol there.
      auto* component =
          static_cast<EFI_COMPONENT_NAME2_PROTOCOL*>(handles().find(open.AgentHandle, gEfiComponentName2ProtocolGuid));
      CHAR16* name = nullptr;
      // An agent that has no such protocol, or gives no name, is left out of the result.
      if (component && component->GetDriverName(component, component->SupportedLanguages, &name) == EFI_SUCCESS) {
        names.emplace_back(reinterpret_cast<char16_t*>(name));
      }
    }
    return names;
  }
};

TEST_F(IsaBusMachine, TheKeyboardAndTheSerialPortBothWorkBehindOneBridge) {
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, true), EFI_SUCCESS);
  // The bridge's PCI I/O is held by the bus driver alone. The device drivers open the ISA I/O of
  // their own handles instead, as checked below, so they do not compete for the bridge.
  EXPECT_EQ(driversHolding(bridge(), gEfiPciIoProtocolGuid), std::vector<std::u16string>{u"ISA Bus Driver"});

  EFI_HANDLE keyboard = handleAt(kKeyboard);
  ASSERT_NE(keyboard, nullptr);
  EXPECT_TRUE(handles().hasProtocol(keyboard, gEfiSimpleTextInProtocolGuid));
  EXPECT_EQ(driversHolding(keyboard, host::kIsaIoProtocolGuid), std::vector<std::u16string>{u"PS/2 Keyboard Driver"});

  EFI_HANDLE port = handleAt(kSerialPort);
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(driversHolding(port, host::kIsaIoProtocolGuid), std::vector<std::u16string>{u"Serial Terminal Driver"});
  auto* io = static_cast<host::IsaIo*>(handles().find(port, host::kIsaIoProtocolGuid));
  // The entry gives no I/O base, so this is the value a port gets by default.
  EXPECT_EQ(io->ioBase, 0x3F8);
  EFI_HANDLE terminal = handleAt(kTerminal);
  ASSERT_NE(terminal, nullptr);
  auto* out = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(handles().find(terminal, gEfiSimpleTextOutProtocolGuid));
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(out->OutputString(out, const_cast<CHAR16*>(u"both\r\n")), EFI_SUCCESS);
  EXPECT_EQ(events("serial").size(), 1u);

  // Stopping the bus driver on the bridge removes the child handles themselves, not just their
  // protocols: the path search finds neither the keyboard nor the terminal.
  ASSERT_EQ(firmware().disconnectController(bridge(), nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(handleAt(kKeyboard), nullptr);
  EXPECT_EQ(handleAt(kTerminal), nullptr);
}

// The console's connect names the device: only its handles are made.
TEST_F(IsaBusMachine, ARemainingPathMakesOnlyTheDeviceItNames) {
  // The path is relative to the bridge: it starts at the node that follows Pci(0x1F,0x0). The
  // bytes stay in this local because the connect below gets a pointer into them.
  const auto remaining = host::devicePathFromText("Acpi(PNP0501,0)/Uart(115200,8,N,1)/VenPcAnsi()");
  // This connect is not recursive, so it stops once the bridge's handle exists. A recursive one
  // would go on to make every ISA device, and the keyboard check at the end would fail.
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, false), EFI_SUCCESS);
  ASSERT_EQ(firmware().connectController(
                bridge(), nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(remaining.data())),
                false),
            EFI_SUCCESS);
  EXPECT_NE(handleAt(kSerialPort), nullptr);
  EXPECT_EQ(handleAt(kKeyboard), nullptr);
}

}  // namespace
}  // namespace qx::test
