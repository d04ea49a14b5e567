/*
 * Checks which options the direct boot of network or disk devices tries, and in which order. Each
 * test stores numbered options, sets the UEFI and legacy order lists, calls BootNetworkOptions or
 * BootDiskOptions and compares the numbers that were written to BootCurrent. A second fixture adds
 * three simulated disks and a mix of options that differ in class, device and path. It also counts
 * signals of the fixed-disk event group, which can fire without a boot.
 */
#include "driver/boot/BootOrderPolicyDirectBoot.h"

#include <gtest/gtest.h>

#include <qx/BootRefresh.h>

#include <string>
#include <vector>

#include "driver/core/DriverState.h"
#include "driver/lib/DriverGlobals.h"
#include "tests/driver/bootopt/BootPolicyFixture.h"
#include "tests/driver/bootopt/MemoryDisk.h"

namespace {

using namespace qx::test;

// Every boot attempt that passes admission stores the option's number in
// BootCurrent first, so those writes tell which options were booted.
std::vector<uint16_t> gBooted;
EFI_SET_VARIABLE gRealSetVariable = nullptr;

// Requires two bytes of data, so the deletion of BootCurrent after an attempt is not counted as
// another boot. Each call still reaches the real service.
EFI_STATUS EFIAPI RecordBootCurrent(const CHAR16* Name, const EFI_GUID* Guid, UINT32 Attributes, UINTN Size,
                                    const VOID* Data) {
  if (Name != nullptr && std::u16string(Name) == u"BootCurrent" && Size == sizeof(uint16_t) && Data != nullptr) {
    gBooted.push_back(*static_cast<const uint16_t*>(Data));
  }
  return gRealSetVariable(Name, Guid, Attributes, Size, Data);
}

int gFixedDiskSignals = 0;
VOID EFIAPI CountFixedDiskSignal(EFI_EVENT, VOID*) { ++gFixedDiskSignals; }

// The IPv4 node carries 23 zero bytes of data; with its 4-byte header that makes the standard 27.
// The PCI device number keeps the paths apart.
Bytes networkPath(uint8_t device) {
  return join({pciNode(0, device), node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)), endOfPath()});
}

// The device a disk option points at, and the option's path below it.
Bytes sataDevice(uint16_t port) { return join({pciNode(0, 0x17), sataNode(port, 0xFFFF), endOfPath()}); }
// Starts with the same nodes as the device path for that port, so the option resolves to the disk
// installed there.
Bytes sataFile(uint16_t port) {
  return join({pciNode(0, 0x17), sataNode(port, 0xFFFF), fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()});
}

class BootOrderPolicyDirectBootTest : public BootPolicyFixture {
 protected:
  void SetUp() override {
    InitializeDriverState();
    gBooted.clear();
    gFixedDiskSignals = 0;
    gRealSetVariable = gRT->SetVariable;
    // Saved on the line before, so the hook has the real service to forward to; TearDown puts it
    // back.
    gRT->SetVariable = RecordBootCurrent;
    EFI_EVENT event = nullptr;
    ASSERT_EQ(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, CountFixedDiskSignal, nullptr,
                                 &FixedDiskBootEventGroupGuid, &event),
              EFI_SUCCESS);
  }
  void TearDown() override { gRT->SetVariable = gRealSetVariable; }

  // Both protocols go on one handle, which ties the block device to its path. The firmware is
  // given pointers to the caller's objects, so disk and path must stay alive and unmoved while
  // installed.
  void installDisk(MemoryDisk& disk, Bytes& path) {
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(firmware().handles().installProtocol(&handle, gEfiDevicePathProtocolGuid, path.data()), EFI_SUCCESS);
    ASSERT_EQ(firmware().handles().installProtocol(&handle, gEfiBlockIoProtocolGuid, &disk.protocol), EFI_SUCCESS);
  }
};

TEST_F(BootOrderPolicyDirectBootTest, NetworkBootWalksUefiThenLegacyListInSlotOrder) {
  storeOption(1, diskPath());
  storeOption(2, networkPath(0x19));
  storeOption(3, networkPath(0x1A));
  storeOption(4, bbsPath(BBS_TYPE_EMBEDDED_NETWORK), deviceCode(5));
  storeOption(5, bbsPath(BBS_TYPE_HARDDRIVE), deviceCode(1));
  storeOption(6, bbsPath(BBS_TYPE_EMBEDDED_NETWORK), deviceCode(6));

  struct Case {
    bool uefiEnabled;
    bool legacyEnabled;
    std::vector<uint16_t> booted;
  };
  // The UEFI list 3, 1, 2 loses option 1, a disk, and leaves 3, 2. The legacy list 6, 5, 4 loses
  // option 5, a hard drive, and leaves 6, 4. Each list's enable flag drops its half of the result
  // independently.
  const Case cases[] = {
      {true, true, {3, 2, 6, 4}},
      {true, false, {3, 2}},
      {false, true, {6, 4}},
      {false, false, {}},
  };
  for (const Case& c : cases) {
    setLists(bootOrderList({3, 1, 2}, c.uefiEnabled), bootOrderList({6, 5, 4}, c.legacyEnabled));
    gBooted.clear();
    BootNetworkOptions();
    EXPECT_EQ(gBooted, c.booted) << "uefi " << c.uefiEnabled << " legacy " << c.legacyEnabled;
  }
}

TEST_F(BootOrderPolicyDirectBootTest, NetworkBootNeedsTheSettings) {
  storeOption(2, networkPath(0x19));
  // Just one of the three settings variables is present, and its list names a valid network
  // option, so the missing ones are what prevents the boot.
  setVariable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, bootOrderList({2}));
  BootNetworkOptions();
  EXPECT_TRUE(gBooted.empty()) << "without QX_LegacyBootOrder and QX_BootOptions nothing is booted";
}

class BootOrderPolicyDiskBootTest : public BootOrderPolicyDirectBootTest {
 protected:
  void SetUp() override {
    // The base has to run first: it sets up the driver state and the BootCurrent hook before disks
    // and options are added.
    BootOrderPolicyDirectBootTest::SetUp();
    installDisk(fixed_, fixedDevice_);
    installDisk(removable_, removableDevice_);
    installDisk(usb_, usbDevice_);
    storeOption(1, sataFile(0), {}, BOOT_DEVICE_CLASS_FIXED);
    storeOption(2, sataFile(1), {}, BOOT_DEVICE_CLASS_REMOVABLE);
    storeOption(3, join({pciNode(0, 0x14), usbNode(2), fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()}), {},
                BOOT_DEVICE_CLASS_REMOVABLE);
    storeOption(4, sataFile(5), {}, BOOT_DEVICE_CLASS_FIXED);  // no such device
    // Has the fixed class but a network path, so the class alone must not make it a disk.
    storeOption(5, networkPath(0x19), {}, BOOT_DEVICE_CLASS_FIXED);
    storeOption(6, sataFile(0), {}, BOOT_DEVICE_CLASS_FIXED);  // disabled in the list
    storeOption(10, bbsPath(BBS_TYPE_HARDDRIVE), deviceCode(3));
    storeOption(11, bbsPath(BBS_TYPE_CDROM), deviceCode(0));
    storeOption(12, bbsPath(BBS_TYPE_HARDDRIVE), deviceCode(9));
    storeOption(13, bbsPath(BBS_TYPE_FLOPPY), deviceCode(22));
    storeOption(14, bbsPath(BBS_TYPE_EMBEDDED_NETWORK), deviceCode(23));
    storeOption(15, bbsPath(BBS_TYPE_HARDDRIVE), deviceCode(0x12));  // a USB disk
  }

  // The flag tells whether the medium is removable. Disks and paths are members because the
  // handles installed in SetUp point at them for the whole test.
  MemoryDisk fixed_{false}, removable_{true}, usb_{true};
  Bytes fixedDevice_ = sataDevice(0), removableDevice_ = sataDevice(1);
  Bytes usbDevice_ = join({pciNode(0, 0x14), usbNode(2), endOfPath()});
};

TEST_F(BootOrderPolicyDiskBootTest, BootsTheListedDisksOfTheAskedKind) {
  // The last argument of the first list disables option 6. That option has the same path as option
  // 1, so the result shows which of the two was used.
  setLists(bootOrderList({6, 5, 4, 3, 2, 1}, true, {6}), bootOrderList({15, 14, 13, 12, 11, 10}));

  BootDiskOptions(FALSE);
  // From the UEFI list, 6 is disabled, 5 is a network path, 4 has no device, and 3 and 2 are
  // removable, which leaves 1. From the legacy list, the floppy 13 and the hard drive 10 remain.
  EXPECT_EQ(gBooted, (std::vector<uint16_t>{1, 13, 10}));
  EXPECT_EQ(gFixedDiskSignals, 1);

  gBooted.clear();
  gFixedDiskSignals = 0;
  BootDiskOptions(TRUE);
  // Option 2 is the removable SATA disk; the USB option 3 is not booted although its class is
  // removable too. The floppy 13 appears for both kinds, while the CD-ROM 11 replaces the hard
  // drive 10.
  EXPECT_EQ(gBooted, (std::vector<uint16_t>{2, 13, 11}));
  EXPECT_EQ(gFixedDiskSignals, 0) << "the fixed-disk group is signalled for fixed disks only";
}

TEST_F(BootOrderPolicyDiskBootTest, FixedDiskGroupFollowsTheListedClass) {
  // A network option of the fixed class, a disabled fixed disk and a disk
  // without a device never count as a fixed disk seen.
  setLists(bootOrderList({6, 5, 2}, true, {6}), bootOrderList({}));
  BootDiskOptions(FALSE);
  EXPECT_TRUE(gBooted.empty());
  EXPECT_EQ(gFixedDiskSignals, 0);

  // A fixed-class option is seen even when its device is missing.
  setLists(bootOrderList({4}), bootOrderList({}, false));
  BootDiskOptions(FALSE);
  EXPECT_TRUE(gBooted.empty());
  // Seeing the listed class is enough for the signal; no boot attempt has to follow.
  EXPECT_EQ(gFixedDiskSignals, 1);
}

TEST_F(BootOrderPolicyDiskBootTest, DisabledListsAndSwitchesKeepDisksFromBooting) {
  // Here the lists as a whole are switched off, so options with working devices are skipped for
  // both kinds.
  setLists(bootOrderList({1, 2}, false), bootOrderList({10, 11, 13}, false));
  BootDiskOptions(FALSE);
  BootDiskOptions(TRUE);
  EXPECT_TRUE(gBooted.empty());

  // Removable boot switched off: the removable-class option is refused.
  setLists(bootOrderList({1, 2}), bootOrderList({}, false), bootOptionsSwitches(false, true));
  // The first switch is the removable one, set to false. Option 2 booted from an enabled list in
  // the first test, so the switch is what stops it.
  BootDiskOptions(TRUE);
  EXPECT_TRUE(gBooted.empty());
}

}  // namespace
