/*
 * Covers editing, overriding and connecting the console variables. Each one is a device path of
 * several instances, written in text as a comma-separated list. UpdateConsoleVariable adds and
 * removes instances, and ConnectConsoleVariable connects them and may drop those whose device is
 * not there. OverrideGlobalVariable replaces a global variable for a time and keeps the first
 * value in a backup beside a marker, both of which have to stay consistent when a write fails.
 * Results are compared in canonical text, so differences in spelling do not matter.
 */
#include "driver/connect/ConsoleVariables.h"

#include "driver/connect/ConsoleConnect.h"
#include "driver/firmware/StatusReport.h"
#include "driver/lib/PoolMemory.h"
#include "tests/driver/connect/ConnectFixture.h"

namespace qx::test {
namespace {

constexpr char kGop[] = "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100)";
constexpr char kSerial[] = "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0501,0x0)";

struct UpdateCase {
  const char* name;
  const char* stored;  // "" for an absent variable
  const char* add;     // "" for none
  const char* remove;  // "" for none
  const char* expected;
};

class UpdateConsoleVariableTest : public ConnectFixture, public ::testing::WithParamInterface<UpdateCase> {};

TEST_P(UpdateConsoleVariableTest, EditsInstances) {
  const UpdateCase& c = GetParam();
  if (*c.stored) setConsoleVariable(u"ConOut", c.stored);
  // Empty text becomes an empty vector and then a null pointer, which tells the function that
  // there is nothing to add or to remove.
  std::vector<uint8_t> add = *c.add ? path(c.add) : std::vector<uint8_t>{};
  std::vector<uint8_t> remove = *c.remove ? path(c.remove) : std::vector<uint8_t>{};
  EXPECT_EQ(UpdateConsoleVariable(
                ConsoleKindConOut, add.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(add.data()),
                remove.empty() ? nullptr : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(remove.data())),
            EFI_SUCCESS);
  // An absent variable reads as "" and canonical leaves "" alone, so an empty expectation means
  // that the variable was deleted.
  EXPECT_EQ(consoleVariable(u"ConOut"), canonical(c.expected));
  if (*c.expected) {
    EXPECT_EQ(variableAttributes(u"ConOut", gEfiGlobalVariableGuid), 0x7u);
  }
}

// An instance counts as the same device when one path is a prefix of the other. Adding
// Pci(0x2,0x0) therefore drops the stored Pci(0x2,0x0)/AcpiAdr instance and appends the shorter
// path, which leaves the serial port first. Removing the longer path likewise drops a stored
// Pci(0x2,0x0). Only an exact match on adding leaves the list as it was.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateConsoleVariableTest,
    ::testing::Values(
        UpdateCase{"AddToAbsent", "", kGop, "", kGop},
        UpdateCase{"AddPresentExactlyKeepsValue",
                   "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100),PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0)", kGop,
                   "", "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100),PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0)"},
        UpdateCase{"AddPrefixReplacesLongerInstanceAtEnd",
                   "PciRoot(0x0)/Pci(0x2,0x0)/AcpiAdr(0x80010100),PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0)",
                   "PciRoot(0x0)/Pci(0x2,0x0)", "",
                   "PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0),PciRoot(0x0)/Pci(0x2,0x0)"},
        UpdateCase{"RemoveLongerPathDropsItsPrefixInstance",
                   "PciRoot(0x0)/Pci(0x2,0x0),PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0)", "", kGop,
                   "PciRoot(0x0)/Pci(0x1f,0x0)/Acpi(PNP0501,0x0)"},
        UpdateCase{"RemoveLastInstanceDeletes", kSerial, "", kSerial, ""},
        UpdateCase{"RemoveAndAdd", kSerial, kGop, kSerial, kGop}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectFixture, UpdateConsoleVariableRefusesBadRequests) {
  std::vector<uint8_t> gop = path(kGop);
  auto* p = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(gop.data());
  EXPECT_EQ(UpdateConsoleVariable(ConsoleKindCount, p, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(UpdateConsoleVariable(ConsoleKindConOut, nullptr, nullptr), EFI_UNSUPPORTED);
  // Adding and removing the same path contradict each other, so the request is refused instead of
  // one side winning.
  EXPECT_EQ(UpdateConsoleVariable(ConsoleKindConOut, p, p), EFI_UNSUPPORTED);
}

TEST_F(ConnectFixture, DeviceListVariablesAreVolatile) {
  std::vector<uint8_t> gop = path(kGop);
  EXPECT_EQ(
      UpdateConsoleVariable(ConsoleKindConOutDev, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(gop.data()), nullptr),
      EFI_SUCCESS);
  // 0x6 is boot service and runtime access without the non-volatile bit, so the device lists are
  // gone after a reset.
  EXPECT_EQ(variableAttributes(u"ConOutDev", gEfiGlobalVariableGuid), 0x6u);
}

TEST_F(ConnectFixture, UpdateConsoleVariableOutOfMemoryLeavesVariable) {
  setConsoleVariable(u"ConOut", std::string(kSerial) + "," + kGop);
  std::vector<uint8_t> gop = path(kGop);
  // Fails the first four allocations in turn. The variable must hold either the full old list or
  // the finished new one. Once a round has removed the display, later rounds start from the serial
  // port alone, so both values are accepted each time.
  for (uint64_t nth = 1; nth <= 4; ++nth) {
    failNthAllocation(nth);
    // What counts is the variable; the status depends on the allocation that failed.
    (void)UpdateConsoleVariable(ConsoleKindConOut, nullptr, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(gop.data()));
    // Clears a failure that was not used up, so that it cannot hit a later step.
    failNthAllocation(0);
    std::string now = consoleVariable(u"ConOut");
    EXPECT_TRUE(now == canonical(std::string(kSerial) + "," + kGop) || now == canonical(kSerial))
        << "allocation " << nth << " left " << now;
  }
}

// An override callback hands back its value in a new pool buffer along with the size. The bytes 1,
// 0 are the little-endian UINT16 1, the width in which the tests read Timeout.
void replaceWithOne(VOID** value, UINTN* size) {
  static const UINT8 kOne[2] = {1, 0};
  *value = AllocateCopyPool(sizeof(kOne), kOne);
  *size = sizeof(kOne);
}

// Returns a value other than replaceWithOne does, so a test can see whether a second override took
// hold.
void replaceWithTwo(VOID** value, UINTN* size) {
  static const UINT8 kTwo[2] = {2, 0};
  *value = AllocateCopyPool(sizeof(kTwo), kTwo);
  *size = sizeof(kTwo);
}

TEST_F(ConnectFixture, OverrideTwiceThenRestoreBringsBackTheFirstValue) {
  setUint16Variable(u"Timeout", gEfiGlobalVariableGuid, {5});
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, replaceWithOne);
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{1});
  // The marker from the first override is still set, so this call changes nothing. Otherwise the
  // backup could end up holding 1, and the 5 would be lost.
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, replaceWithTwo);
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{1})
      << "an override in force stays";
  EXPECT_EQ(variable(u"TimeoutModify", BdsDriverGuid), std::vector<uint8_t>{1});
  // A null callback asks for the restore, which also clears away the marker and the backup.
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, nullptr);
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{5});
  EXPECT_FALSE(variable(u"TimeoutModify", BdsDriverGuid));
  EXPECT_FALSE(variable(u"TimeoutBackup", BdsDriverGuid));
}

TEST_F(ConnectFixture, RestoringAnOverrideOfAnAbsentVariableDeletesIt) {
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, replaceWithOne);
  EXPECT_TRUE(variable(u"Timeout", gEfiGlobalVariableGuid));
  // There was no first value to bring back, so restoring means deleting what the override wrote.
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, nullptr);
  EXPECT_FALSE(variable(u"Timeout", gEfiGlobalVariableGuid));
}

// The value an override replaces is never lost: not when its backup cannot
// be written (the override waits), nor when it cannot be written back (the
// override stays in force with its backup).
TEST_F(ConnectFixture, OverrideKeepsTheFirstValueThroughFailedWrites) {
  setUint16Variable(u"Timeout", gEfiGlobalVariableGuid, {5});
  failNthVariableWrite(2);  // the backup; the marker goes first
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, replaceWithOne);
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{5});
  // The marker written first is taken back again. Left alone without a backup, it would make the
  // next restore delete the value 5.
  EXPECT_FALSE(variable(u"TimeoutModify", BdsDriverGuid));

  // The failure has been used up, so this time the marker, the backup and the new value are all
  // written.
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, replaceWithOne);
  failNthVariableWrite(1);  // the value written back
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, nullptr);
  // The 5 could not be written, so the override value 1 stays, and the marker and backup remain
  // for another try.
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{1});
  EXPECT_TRUE(variable(u"TimeoutModify", BdsDriverGuid));
  EXPECT_TRUE(variable(u"TimeoutBackup", BdsDriverGuid));

  // Written back, but the marker cannot be removed: the backup stays with it
  // (without it the next restore would delete the value), and the next
  // restore writes the same value again.
  failNthVariableWrite(2);  // the marker, removed only once the value is back
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, nullptr);
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{5});
  EXPECT_TRUE(variable(u"TimeoutModify", BdsDriverGuid));
  EXPECT_EQ(uint16Variable(u"TimeoutBackup", BdsDriverGuid), std::vector<uint16_t>{5});
  // The marker survived, so this counts as an override already in force and the 2 is not written.
  // The restore that follows can then finish the cleanup.
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, replaceWithTwo);
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, nullptr);
  EXPECT_EQ(uint16Variable(u"Timeout", gEfiGlobalVariableGuid), std::vector<uint16_t>{5});
  EXPECT_FALSE(variable(u"TimeoutModify", BdsDriverGuid));
  EXPECT_FALSE(variable(u"TimeoutBackup", BdsDriverGuid));
}

TEST_F(ConnectFixture, ConsoleInstanceThatCannotBeConnectedIsPruned) {
  addDevice("PciRoot(0x0)");
  EFI_HANDLE display = addDevice("PciRoot(0x0)/Pci(0x2,0x0)");
  onConnect(display, [] {});
  // Only the display at 0x2 has a handle. For the instance at 0x3 the walk gets no further than
  // the root, where nothing is scripted, so that instance is dropped.
  setConsoleVariable(u"ConOut", std::string(kGop) + ",PciRoot(0x0)/Pci(0x3,0x0)/AcpiAdr(0x80010100)");
  // One connected instance is enough for success, even though the other failed.
  EXPECT_EQ(ConnectConsoleVariable(ConsoleKindConOut), EFI_SUCCESS);
  EXPECT_EQ(consoleVariable(u"ConOut"), canonical(kGop));
  // The display instance is connected up to its controller, then recursively.
  ASSERT_GE(connections().size(), 2u);
  EXPECT_EQ(connections()[0].controller, display);
  EXPECT_FALSE(connections()[0].recursive);
  EXPECT_EQ(connections()[1].controller, display);
  EXPECT_TRUE(connections()[1].recursive);
}

// A keyboard whose bus driver ran out of memory is there all the same: it
// stays in ConIn for the next boot; a bus with no such device loses it.
TEST_F(ConnectFixture, ConsoleInstanceWhoseDriverFailedToStartIsKept) {
  EFI_HANDLE bridge = addDevice("PciRoot(0x0)/Pci(0x1F,0x0)");
  const std::string keyboard = "PciRoot(0x0)/Pci(0x1F,0x0)/Acpi(PNP0303,0x0)";
  for (EFI_STATUS status : {EFI_OUT_OF_RESOURCES, EFI_DEVICE_ERROR}) {
    onConnect(bridge, [] {}, status);
    setConsoleVariable(u"ConIn", keyboard);
    // The return value is the same whether the driver failed or the device is missing; only the
    // variable tells the two apart.
    EXPECT_EQ(ConnectConsoleVariable(ConsoleKindConIn), EFI_NOT_FOUND);
    EXPECT_EQ(consoleVariable(u"ConIn"), canonical(keyboard)) << status;
  }
  // The same bridge now reports that no driver took it, which means there is no such device, and
  // the instance goes.
  onConnect(bridge, [] {}, EFI_NOT_FOUND);
  EXPECT_EQ(ConnectConsoleVariable(ConsoleKindConIn), EFI_NOT_FOUND);
  EXPECT_EQ(consoleVariable(u"ConIn"), "");
}

// A UsbClass path names a kind of device and not a place, so finding none now does not make the
// entry stale. The only host controller is tried once and answers EFI_NOT_FOUND, yet ConIn keeps
// the instance.
TEST_F(ConnectFixture, UsbClassConsoleInstanceIsNeverPruned) {
  addPciDevice("PciRoot(0x0)/Pci(0x14,0x0)", 0x0C, 0x03, 0x30);
  const std::string keyboard = "UsbClass(0xffff,0xffff,0x3,0x1,0x1)";
  setConsoleVariable(u"ConIn", keyboard);
  EXPECT_EQ(ConnectConsoleVariable(ConsoleKindConIn), EFI_NOT_FOUND);
  EXPECT_EQ(consoleVariable(u"ConIn"), canonical(keyboard));
  EXPECT_EQ(connections().size(), 1u);
}

TEST_F(ConnectFixture, ConsoleVariableErrors) {
  // The device list variables are not accepted here, only the console variables themselves.
  EXPECT_EQ(ConnectConsoleVariable(ConsoleKindConInDev), EFI_INVALID_PARAMETER);
  // ErrOut has not been set at this point, and an absent variable gives the same status as the
  // malformed one below.
  EXPECT_EQ(ConnectConsoleVariable(ConsoleKindErrOut), EFI_UNSUPPORTED);
  // Three bytes are less than one device path node header, so the value cannot be read as a path.
  const uint8_t garbage[] = {0x01, 0x01, 0x02};
  setVariable(u"ErrOut", gEfiGlobalVariableGuid, garbage);
  EXPECT_EQ(ConnectConsoleVariable(ConsoleKindErrOut), EFI_UNSUPPORTED);
}

}  // namespace
}  // namespace qx::test
