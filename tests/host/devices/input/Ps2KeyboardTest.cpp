/*
 * Builds a small machine from JSON, a PCI root bridge with an LPC bridge and a PS/2 keyboard below
 * it, and checks what connecting the root bridge puts on the keyboard's handle. Each test calls
 * build() first, because root() finds its handle among those the build makes. A connect from there
 * makes the keyboard's handle, which the tests find by device path. Whether a console with a key
 * script is installed decides if text input appears on it.
 */
#include <gtest/gtest.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleTextIn.h>
#include <uefi/Protocol/SimpleTextInEx.h>

#include "host/console/Console.h"
#include "host/core/Firmware.h"
#include "host/core/HandleDatabase.h"
#include "host/devicepath/DevicePath.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/MachineDevices.h"
#include "tests/support/DriverFixture.h"

namespace qx::test {
namespace {

using host::HandleDatabase;

class Ps2Machine : public DriverFixture {
 protected:
  void build(bool withConsole) {
    if (withConsole) {
      host::Console::Settings settings;
      // The console's own handles stand elsewhere than the keyboard under test.
      settings.inputDevicePath = host::devicePathFromText("PciRoot(0x1)/Pci(0x1f,0x0)/Keyboard(0x0)");
      settings.outputDevicePath = host::devicePathFromText("PciRoot(0x1)/Pci(0x2,0x0)/AcpiAdr(0x80010100)");
      // The script holds one key, so the first read returns it and the second has nothing left to
      // return.
      settings.keys = {"q"};
      firmware().console().install(settings);
    }
    auto devices = nlohmann::json::parse(R"([{"type": "pci-root-bridge", "children": [
      {"type": "pci", "name": "lpc", "device": "0x1F", "class": "0x060100", "children": [
        {"type": "ps2-keyboard", "name": "kbd"}]}]}])");
    auto& fw = firmware();
    fw.setControllerConnector(host::buildMachineDevices(
        fw.handles(), [&fw](uint64_t us) { fw.clock().advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/"));
  }
  HandleDatabase& handles() { return firmware().handles(); }
  EFI_HANDLE root() { return handles().handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0); }
  EFI_HANDLE keyboardHandle() {
    // The wanted path is parsed and printed again, so both sides of the comparison are spelled by
    // the same printer and differences such as 0x1F against 0x1f do not matter.
    const std::string wanted =
        host::devicePathToText(host::devicePathFromText("PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0)"));
    for (EFI_HANDLE handle : handles().allHandles()) {
      auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(handle, gEfiDevicePathProtocolGuid));
      if (path != nullptr && host::devicePathToText(path, HandleDatabase::kMaxDevicePathBytes) == wanted) {
        return handle;
      }
    }
    return nullptr;
  }
};

TEST_F(Ps2Machine, TheKeyboardBehindTheBridgeTypesTheKeyScript) {
  build(true);
  // No such handle exists before the connect, so the one found afterwards was made by it.
  ASSERT_EQ(keyboardHandle(), nullptr);
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, true), EFI_SUCCESS);
  EFI_HANDLE keyboard = keyboardHandle();
  ASSERT_NE(keyboard, nullptr);
  auto* in = static_cast<EFI_SIMPLE_TEXT_INPUT_PROTOCOL*>(handles().find(keyboard, gEfiSimpleTextInProtocolGuid));
  ASSERT_NE(in, nullptr);
  EXPECT_TRUE(handles().hasProtocol(keyboard, gEfiSimpleTextInputExProtocolGuid));
  EFI_INPUT_KEY key{};
  ASSERT_EQ(in->ReadKeyStroke(in, &key), EFI_SUCCESS);
  EXPECT_EQ(key.UnicodeChar, u'q');
  EXPECT_EQ(in->ReadKeyStroke(in, &key), EFI_NOT_READY) << "the script is used up";
}

TEST_F(Ps2Machine, WithoutAKeyboardOfTheMachineTheDriverDoesNotStart) {
  build(false);
  // The connect's status is left unchecked; the test judges by the handle and its protocols.
  firmware().connectController(root(), nullptr, nullptr, true);
  // The ISA bus made the device's handle; no keyboard input is on it.
  ASSERT_NE(keyboardHandle(), nullptr);
  EXPECT_FALSE(handles().hasProtocol(keyboardHandle(), gEfiSimpleTextInProtocolGuid));
}

}  // namespace
}  // namespace qx::test
