/*
 * Builds a described machine on the host, connects its controllers through the firmware's connect
 * service and checks which display output appears below the VGA function. Apart from the test of
 * wrong descriptions, each test calls build once before it looks anything up, since the handles
 * and the connector come from there. Connecting the root bridge gives the PCI functions their
 * handles, and connecting the VGA handle then makes the output. Handles are searched by device
 * path text each time, so a child that has been taken away is simply not found.
 */
#include <gtest/gtest.h>
#include <uefi/Protocol/GraphicsOutput.h>
#include <uefi/Protocol/PciIo.h>
#include <uefi/Protocol/PciRootBridgeIo.h>
#include <uefi/Protocol/SimpleTextOut.h>

#include "driver/connect/ConnectController.h"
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

// A machine with a SATA controller and a VGA controller, its devices
// connected by the firmware's ConnectController as the driver sees them.
class DisplayMachine : public DriverFixture {
 protected:
  // The fixed keys overwrite whatever the caller passed under them, so a test hands over just the
  // extras, such as "modes". The VGA is the second child of the bridge, which is why error paths
  // below read children[1].
  void build(nlohmann::json vga = nlohmann::json::object()) {
    vga["type"] = "pci";
    vga["name"] = "vga";
    vga["device"] = "2";
    vga["class"] = "0x030000";
    auto devices = nlohmann::json::array(
        {{{"type", "pci-root-bridge"},
          {"children", {{{"type", "pci"}, {"device", "0x1F"}, {"function", "2"}, {"class", "0x010601"}}, vga}}}});
    auto& fw = firmware();
    // The connector has to be in place before the first connectController call. If the description
    // is refused, buildMachineDevices throws first and no connector is set.
    fw.setControllerConnector(host::buildMachineDevices(
        fw.handles(), [&fw](uint64_t us) { fw.clock().advanceUs(us); }, nlohmann::json{{"devices", devices}}, "/"));
  }

  HandleDatabase& handles() { return firmware().handles(); }
  // Throws when there is no root bridge, so build must have run.
  EFI_HANDLE root() { return handles().handlesWith(gEfiPciRootBridgeIoProtocolGuid).at(0); }
  // Gives an empty string for a handle without a device path; the byte limit bounds the walk over
  // the path.
  std::string pathOf(EFI_HANDLE handle) {
    auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles().find(handle, gEfiDevicePathProtocolGuid));
    return path != nullptr ? host::devicePathToText(path, HandleDatabase::kMaxDevicePathBytes) : "";
  }
  // The wanted text goes to binary and back first, so it is compared in the same spelling that
  // pathOf produces.
  EFI_HANDLE handleAt(const std::string& text) {
    const std::string wanted = host::devicePathToText(host::devicePathFromText(text));
    for (EFI_HANDLE handle : handles().allHandles()) {
      if (pathOf(handle) == wanted) return handle;
    }
    return nullptr;
  }
  // The variable holds a binary device path, read no further than its own size. An unset variable
  // reads as an empty string.
  std::string consoleVariable(std::u16string_view name) {
    auto value = variable(name, gEfiGlobalVariableGuid);
    return value
               ? host::devicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(value->data()), value->size())
               : "";
  }

  // The last node is the address an output gets when the entry has no "output_adr".
  static constexpr char kOutput[] = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)";
};

TEST_F(DisplayMachine, ConnectingTheVgaControllerMakesItsOutputAsItsChild) {
  build();
  // Not recursive: this makes the PCI handles and stops there, so the VGA has no output yet.
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, false), EFI_SUCCESS);
  EFI_HANDLE vga = handleAt("PciRoot(0x0)/Pci(0x2,0x0)");
  ASSERT_NE(vga, nullptr);
  EXPECT_TRUE(handles().handlesWith(gEfiGraphicsOutputProtocolGuid).empty()) << "only once the VGA is connected";

  ASSERT_EQ(firmware().connectController(vga, nullptr, nullptr, false), EFI_SUCCESS);
  EFI_HANDLE output = handleAt(kOutput);
  ASSERT_NE(output, nullptr);
  EXPECT_EQ(handles().handlesWith(gEfiGraphicsOutputProtocolGuid), std::vector<EFI_HANDLE>{output});
  EXPECT_TRUE(handles().hasProtocol(output, gEfiSimpleTextOutProtocolGuid));
  auto* gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(handles().find(output, gEfiGraphicsOutputProtocolGuid));
  // Without "modes" in the entry the display offers four modes and starts in one that is 800
  // pixels wide.
  EXPECT_EQ(gop->Mode->MaxMode, 4u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 800u);

  // The open-protocol information tells who manages the VGA and who it made.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> opens;
  ASSERT_EQ(handles().openProtocolInformation(vga, &gEfiPciIoProtocolGuid, opens), EFI_SUCCESS);
  // Counting rather than searching makes a doubled open fail as well. The driver's open names the
  // VGA itself as controller, the child's open names the output.
  int byDriver = 0, byChild = 0;
  for (const auto& open : opens) {
    byDriver += (open.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && open.ControllerHandle == vga;
    byChild += (open.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) != 0 && open.ControllerHandle == output;
  }
  EXPECT_EQ(byDriver, 1);
  EXPECT_EQ(byChild, 1);

  // Text written to the console on it lands on its screen.
  auto* text = static_cast<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*>(handles().find(output, gEfiSimpleTextOutProtocolGuid));
  EXPECT_EQ(text->OutputString(text, const_cast<CHAR16*>(u"QX")), EFI_SUCCESS);
  // Two characters written from column 0 leave the cursor at column 2.
  EXPECT_EQ(text->Mode->CursorColumn, 2);

  // Disconnecting takes the output away; connecting again brings it back.
  ASSERT_EQ(firmware().disconnectController(vga, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(handleAt(kOutput), nullptr);
  ASSERT_EQ(firmware().connectController(vga, nullptr, nullptr, false), EFI_SUCCESS);
  // Looked up anew, because the handle held in output belonged to the child that was removed.
  EXPECT_NE(handleAt(kOutput), nullptr);
}

TEST_F(DisplayMachine, AnEndNodeStartsTheDriverWithoutAnOutputUntilOneIsAskedFor) {
  build();
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, false), EFI_SUCCESS);
  EFI_HANDLE vga = handleAt("PciRoot(0x0)/Pci(0x2,0x0)");
  host::DevicePathBytes end = host::endOfDevicePath();
  // A remaining path that is just an end node asks for no child, so the connect succeeds with no
  // output made.
  ASSERT_EQ(firmware().connectController(vga, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(end.data()), false),
            EFI_SUCCESS);
  EXPECT_EQ(handleAt(kOutput), nullptr);
  host::DevicePathBytes adr = host::devicePathFromText("AcpiAdr(0x80010100)");
  // The driver is already running on the VGA here; naming the child's node is enough to get the
  // output made.
  ASSERT_EQ(firmware().connectController(vga, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(adr.data()), false),
            EFI_SUCCESS);
  EXPECT_NE(handleAt(kOutput), nullptr);
}

TEST_F(DisplayMachine, ModesAndOutputComeFromTheEntry) {
  // The first listed mode becomes the current one, so the order of the list matters.
  build({{"modes", {"1024x768", "640x480"}}, {"output_adr", "0x80011400"}});
  // Recursive, so one call on the bridge goes all the way down to the output.
  ASSERT_EQ(firmware().connectController(root(), nullptr, nullptr, true), EFI_SUCCESS);
  EFI_HANDLE output = handleAt("PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80011400)");
  ASSERT_NE(output, nullptr);
  auto* gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(handles().find(output, gEfiGraphicsOutputProtocolGuid));
  EXPECT_EQ(gop->Mode->MaxMode, 2u);
  EXPECT_EQ(gop->Mode->Info->HorizontalResolution, 1024u);
  EXPECT_EQ(gop->Mode->Info->VerticalResolution, 768u);
}

TEST_F(DisplayMachine, WrongModesNameTheirPlace) {
  // A fault of the list as a whole names "modes"; a bad entry adds its index, so "1024", second in
  // its list, gives modes[1].
  const std::pair<nlohmann::json, const char*> cases[] = {
      {nlohmann::json::array(), "$.devices[0].children[1].modes"},
      {{"800x600", "1024"}, "$.devices[0].children[1].modes[1]"},
      {{"0x600"}, "$.devices[0].children[1].modes[0]"},
      {{"100000x100000"}, "$.devices[0].children[1].modes[0]"},
      {{800}, "$.devices[0].children[1].modes[0]"},
  };
  for (const auto& [modes, where] : cases) {
    try {
      build({{"modes", modes}});
      // Reached only when build did not throw.
      ADD_FAILURE() << modes.dump() << " was taken";
    } catch (const host::DescriptionError& error) {
      EXPECT_EQ(error.path(), where) << modes.dump();
    }
  }
}

// The driver's console code finds the output the display driver made.
TEST_F(DisplayMachine, FirstVideoControllerPutsItsOutputIntoConOut) {
  build();
  ASSERT_EQ(consoleVariable(u"ConOut"), "");
  // Its status is that of the last, recursive connect, which finds the
  // display driver started already; what counts is the variable.
  (void)ConnectFirstVideoController();
  EXPECT_EQ(consoleVariable(u"ConOut"), host::devicePathToText(host::devicePathFromText(kOutput)));
  // The repeated connects must not leave a second output behind.
  EXPECT_EQ(handles().handlesWith(gEfiGraphicsOutputProtocolGuid).size(), 1u);
}

}  // namespace
}  // namespace qx::test
