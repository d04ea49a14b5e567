/*
 * Installs the consoles on a Firmware built over a Machine, uses them through the system table and
 * compares the outcome with the timeline and the screen text. The order is fixed: the description
 * is read when the Machine is made, and installConsoles must run before ConIn or ConOut is used.
 * Errors split the same way, some thrown by the Machine constructor and some by installConsoles.
 */
#include "host/console/ConsoleInstaller.h"

#include <gtest/gtest.h>

#include <uefi/Uefi.h>

#include "host/console/KeyboardInput.h"
#include "host/core/BootEnd.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/Machine.h"
#include "tests/support/TimelineEvents.h"

namespace qx::host {
namespace {

MachineDescription describe(nlohmann::json json) {
  MachineDescription description;
  description.json = std::move(json);
  return description;
}

// A handle without a device path protocol gives an empty string rather than a failure, so a test
// can assert that there is none.
std::string devicePathOf(Firmware& firmware, EFI_HANDLE handle) {
  void* path = firmware.handles().find(handle, gEfiDevicePathProtocolGuid);
  return path == nullptr ? "" : devicePathToText(static_cast<EFI_DEVICE_PATH_PROTOCOL*>(path), 1024);
}

TEST(ConsoleInstallerTest, ConsolesReachTheSystemTableAndTheTimeline) {
  Machine machine(describe(nlohmann::json::object()), MachineOptions{std::nullopt, std::vector<std::string>{"F2"}});
  Firmware firmware(machine);
  installConsoles(firmware, machine);
  EFI_SYSTEM_TABLE* st = firmware.systemTable();
  ASSERT_NE(st->ConIn, nullptr);
  ASSERT_NE(st->ConOut, nullptr);
  EXPECT_EQ(st->StdErr, st->ConOut);
  // The console splitter's handles: no device of their own.
  EXPECT_EQ(devicePathOf(firmware, st->ConsoleInHandle), "");
  EXPECT_EQ(devicePathOf(firmware, st->ConsoleOutHandle), "");
  EXPECT_NE(firmware.handles().find(st->ConsoleInHandle, gEfiSimpleTextInputExProtocolGuid), nullptr);

  st->ConOut->OutputString(st->ConOut, const_cast<CHAR16*>(u"Press F2 for setup\r\n"));
  // The timeline keeps the line without its ending, while screenText ends the finished row with a
  // single newline.
  EXPECT_EQ(qx::test::lastBootEvents(machine.timeline(), "screen").at(0)["text"], "Press F2 for setup");
  EXPECT_EQ(firmware.console().screenText(), "Press F2 for setup\n");

  UINTN index = 0;
  EFI_EVENT wait = st->ConIn->WaitForKey;
  // The wait succeeds because the script still holds F2. The read then takes that key, so the
  // second wait on the same event has nothing left to come and leaves by exception instead of
  // returning a status.
  ASSERT_EQ(st->BootServices->WaitForEvent(1, &wait, &index), EFI_SUCCESS);
  EFI_INPUT_KEY key{};
  ASSERT_EQ(st->ConIn->ReadKeyStroke(st->ConIn, &key), EFI_SUCCESS);
  EXPECT_EQ(key.ScanCode, SCAN_F2);
  EXPECT_EQ(qx::test::lastBootEvents(machine.timeline(), "key").at(0)["key"], "F2");
  try {
    st->BootServices->WaitForEvent(1, &wait, &index);
    FAIL() << "waiting with no key left returned";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::KeyWait);
  }
}

TEST(ConsoleInstallerTest, TheDescriptionMayChooseModeAndDevicePaths) {
  Machine machine(describe({{"console",
                             {{"mode", 1},
                              {"input_device_path", "PciRoot(0x0)/Pci(0x14,0x0)/USB(3,0)"},
                              {"output_device_path", "PciRoot(0x0)/Pci(0x1,0x0)/Pci(0x0,0x0)/AcpiAdr(0x80010100)"}}}}));
  Firmware firmware(machine);
  installConsoles(firmware, machine);
  EXPECT_EQ(firmware.systemTable()->ConOut->Mode->Mode, 1);
  EXPECT_EQ(devicePathOf(firmware, firmware.systemTable()->ConsoleInHandle), "PciRoot(0x0)/Pci(0x14,0x0)/USB(3,0)");

  // A mode the screen lacks is known only once the console is installed;
  // what cannot be read at all is refused before the machine exists.
  Machine other(describe({{"console", {{"mode", 9}}}}));
  Firmware otherFirmware(other);
  EXPECT_THROW(installConsoles(otherFirmware, other), std::invalid_argument);
  for (const nlohmann::json& bad : {nlohmann::json{{"console", {{"input_device_path", "Nonsense(1)"}}}},
                                    nlohmann::json{{"console", {{"output_device_path", 5}}}}}) {
    EXPECT_THROW(Machine{describe(bad)}, std::invalid_argument) << bad.dump();
  }
  EXPECT_THROW(Machine{describe({{"console", 3}})}, DescriptionError);
}

}  // namespace
}  // namespace qx::host
