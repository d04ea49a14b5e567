/*
 * Runs the assembled firmware through its service tables and checks the results a driver would
 * see. Most tests call boot services through the driver fixture, then read back the system table,
 * the virtual clock or the recorded events. Where a call ends the boot, by a watchdog reset or
 * ExitBootServices, it does not return: it throws BootEnd, which the test catches to learn the
 * reason.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "host/core/BootEnd.h"
#include "host/core/Crc32.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "tests/support/DriverFixture.h"

namespace qx::host {
namespace {

constexpr EFI_GUID kTableGuid = {0x7AB1E001, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};

using FirmwareTest = test::DriverFixture;

VOID EFIAPI countCall(EFI_EVENT, VOID* context) { ++*static_cast<int*>(context); }

// The header checksum is computed with its own field set to zero. The table is taken by value, so
// clearing the field leaves the live table alone. Returns 0 on a mismatch, which is why callers
// test for a nonzero result.
uint32_t crcOfSystemTable(EFI_SYSTEM_TABLE table) {
  const uint32_t stored = table.Hdr.CRC32;
  table.Hdr.CRC32 = 0;
  return crc32(&table, sizeof table) == stored ? stored : 0;
}

TEST(FirmwareCurrentTest, IsTheFirmwareWhosePowerOnRuns) {
  Machine machine{MachineDescription{}};
  EXPECT_THROW(Firmware::current(), std::logic_error);
  {
    Firmware outer(machine);
    EXPECT_EQ(&Firmware::current(), &outer);
    {
      // The newest instance becomes current and its destruction brings back the one before. With
      // none alive, current() throws.
      Firmware inner(machine);
      EXPECT_EQ(&Firmware::current(), &inner);
    }
    EXPECT_EQ(&Firmware::current(), &outer);
  }
  EXPECT_THROW(Firmware::current(), std::logic_error);
}

TEST_F(FirmwareTest, TheSystemTableIsSealedAndLeadsToEveryService) {
  EFI_SYSTEM_TABLE* table = firmware().systemTable();
  EXPECT_EQ(table->Hdr.Signature, EFI_SYSTEM_TABLE_SIGNATURE);
  EXPECT_EQ(table->BootServices, firmware().bootServices());
  EXPECT_EQ(table->RuntimeServices, firmware().runtimeServices());
  EXPECT_NE(crcOfSystemTable(*table), 0u);
  EXPECT_EQ(firmware().configurationTable(gEfiDxeServicesTableGuid), firmware().dxeServices().table());
  EXPECT_EQ(firmware().bootServices()->Hdr.Signature, EFI_BOOT_SERVICES_SIGNATURE);
}

TEST_F(FirmwareTest, ConfigurationTablesAreAddedReplacedAndRemoved) {
  int signalled = 0;
  EFI_EVENT event = nullptr;
  // The event joins the group named by the table's own GUID, so it counts the changes made to that
  // table.
  ASSERT_EQ(
      firmware().events().createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, countCall, &signalled, &kTableGuid, &event),
      EFI_SUCCESS);
  EFI_SYSTEM_TABLE* table = firmware().systemTable();
  const UINTN before = table->NumberOfTableEntries;
  int first = 1;
  int second = 2;
  EFI_BOOT_SERVICES* bs = firmware().bootServices();
  EXPECT_EQ(bs->InstallConfigurationTable(const_cast<EFI_GUID*>(&kTableGuid), &first), EFI_SUCCESS);
  EXPECT_EQ(table->NumberOfTableEntries, before + 1);
  // The same GUID again replaces the pointer in place, so the entry count stays.
  EXPECT_EQ(bs->InstallConfigurationTable(const_cast<EFI_GUID*>(&kTableGuid), &second), EFI_SUCCESS);
  EXPECT_EQ(table->NumberOfTableEntries, before + 1);
  EXPECT_EQ(firmware().configurationTable(kTableGuid), &second);
  // A null table pointer removes the entry; with no entry left, the same call finds nothing.
  EXPECT_EQ(bs->InstallConfigurationTable(const_cast<EFI_GUID*>(&kTableGuid), nullptr), EFI_SUCCESS);
  EXPECT_EQ(table->NumberOfTableEntries, before);
  EXPECT_EQ(bs->InstallConfigurationTable(const_cast<EFI_GUID*>(&kTableGuid), nullptr), EFI_NOT_FOUND);
  EXPECT_EQ(bs->InstallConfigurationTable(nullptr, &first), EFI_INVALID_PARAMETER);
  // Adding, replacing and removing count; the two refused calls do not.
  EXPECT_EQ(signalled, 3) << "every change signals the table's event group";
  // The entry count is part of the checksummed table, so the checksum has to be renewed after each
  // change.
  EXPECT_NE(crcOfSystemTable(*table), 0u);
}

TEST_F(FirmwareTest, TheWatchdogResetsTheMachineOnVirtualTime) {
  EFI_BOOT_SERVICES* bs = firmware().bootServices();
  ASSERT_EQ(bs->SetWatchdogTimer(300, 0, 0, nullptr), EFI_SUCCESS);
  // Stall counts microseconds, so this stops one second short of the 300 s timeout.
  EXPECT_EQ(bs->Stall(299'000'000), EFI_SUCCESS);
  try {
    // Would reach 301 s, but the watchdog fires at 300 s in the middle of the stall.
    bs->Stall(2'000'000);
    FAIL() << "the watchdog did not fire";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::Reset);
    EXPECT_EQ(end.resetType, EfiResetCold);
  }
  EXPECT_EQ(firmware().clock().nowUs(), 300'000'000u) << "the clock stops where the watchdog fired";
  const auto resets = events("reset");
  ASSERT_EQ(resets.size(), 1u);
  EXPECT_EQ(resets[0]["cause"], "watchdog");
  ASSERT_EQ(events("watchdog").size(), 1u);
  EXPECT_EQ(events("watchdog")[0]["timeout_s"], 300);
}

TEST_F(FirmwareTest, ADisarmedWatchdogStaysQuiet) {
  EFI_BOOT_SERVICES* bs = firmware().bootServices();
  ASSERT_EQ(bs->SetWatchdogTimer(5, 0, 0, nullptr), EFI_SUCCESS);
  // A timeout of 0 disarms the watchdog, so a stall far beyond the first 5 s passes.
  ASSERT_EQ(bs->SetWatchdogTimer(0, 0, 0, nullptr), EFI_SUCCESS);
  EXPECT_NO_THROW(bs->Stall(60'000'000));
}

TEST_F(FirmwareTest, ExitBootServicesNeedsTheCurrentMapKey) {
  EFI_BOOT_SERVICES* bs = firmware().bootServices();
  UINTN size = 0;
  UINTN key = 0;
  UINTN descriptorSize = 0;
  UINT32 version = 0;
  // A size of 0 asks for the space needed.
  ASSERT_EQ(bs->GetMemoryMap(&size, nullptr, &key, &descriptorSize, &version), EFI_BUFFER_TOO_SMALL);
  // Room for four more descriptors, as the map may grow between the calls.
  std::vector<uint8_t> map(size + 4 * descriptorSize);
  size = map.size();
  ASSERT_EQ(
      bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptorSize, &version),
      EFI_SUCCESS);
  VOID* buffer = nullptr;
  // The allocation changes the memory map, which makes the key fetched above stale.
  ASSERT_EQ(bs->AllocatePool(EfiBootServicesData, 16, &buffer), EFI_SUCCESS);
  EXPECT_EQ(bs->ExitBootServices(imageHandle(), key), EFI_INVALID_PARAMETER) << "the map changed since";
  ASSERT_EQ(
      bs->GetMemoryMap(&size, reinterpret_cast<EFI_MEMORY_DESCRIPTOR*>(map.data()), &key, &descriptorSize, &version),
      EFI_SUCCESS);
  // A successful exit shows as BootEnd, so reaching FAIL means the call was refused.
  try {
    bs->ExitBootServices(imageHandle(), key);
    FAIL() << "ExitBootServices returned";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::OsLoader);
  }
  EXPECT_EQ(events("exit-boot-services").size(), 1u);
}

TEST_F(FirmwareTest, ConnectControllerChecksTheHandleAndRecordsTheConnection) {
  EFI_BOOT_SERVICES* bs = firmware().bootServices();
  EXPECT_EQ(bs->ConnectController(nullptr, nullptr, nullptr, TRUE), EFI_INVALID_PARAMETER);
  EXPECT_EQ(bs->ConnectController(imageHandle(), nullptr, nullptr, TRUE), EFI_NOT_FOUND) << "a machine without drivers";
  const auto connects = events("connect");
  // The refused null handle leaves no record, while the valid handle is recorded although nothing
  // connected.
  ASSERT_EQ(connects.size(), 1u);
  EXPECT_EQ(connects[0]["recursive"], true);
  EXPECT_EQ(connects[0]["status"], "EFI_NOT_FOUND");
  int notAHandle = 0;
  EXPECT_EQ(bs->DisconnectController(imageHandle(), &notAHandle, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(FirmwareTest, SignalledEventGroupsAreRecordedByName) {
  firmware().events().signalGroup(gEfiEventReadyToBootGuid);
  // Gives the group the name under which its signals are recorded; ready-to-boot needs no such
  // call.
  firmware().nameEventGroup(kTableGuid, "maker-group");
  firmware().events().signalGroup(kTableGuid);
  const auto groups = events("event-group");
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]["name"], "ready-to-boot");
  EXPECT_EQ(groups[1]["name"], "maker-group");
}

}  // namespace
}  // namespace qx::host
