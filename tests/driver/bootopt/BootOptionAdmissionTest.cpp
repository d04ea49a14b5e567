/*
 * Checks which boot options are admitted, given the boot order lists, the switches for device
 * classes and the option's own path, attributes and flags. A test stores its lists with setLists,
 * loads them with LoadBootOrderSettings and then queries an option built by hand. Loading has to
 * follow each setLists, because the decision rests on the loaded settings. The last test stores
 * nothing and shows what is still admitted then.
 */
#include "driver/bootopt/BootOptionAdmission.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/driver/bootopt/BootPolicyFixture.h"

namespace {

using namespace qx::test;

using BootOptionAdmissionTest = BootPolicyFixture;

Bytes usbPath() { return join({pciNode(0, 0x14), usbNode(3), endOfPath()}); }
// Has a USB node but goes on to network nodes; the cases below expect it to pass with the USB
// switch off.
Bytes usbNetworkPath() {
  return join({pciNode(0, 0x14), usbNode(3), node(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, Bytes(33, 0)),
               node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)), endOfPath()});
}
// Seven bytes of 0xFF set the vendor, the product and the three class fields to their wildcards,
// so the path names USB without any port.
Bytes usbClassPath() { return join({node(MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP, Bytes(7, 0xFF)), endOfPath()}); }

struct AdmissionCase {
  const char* name;
  Bytes uefiList;
  Bytes switches;
  Bytes path;
  uint32_t attributes;
  uint32_t groupFlags;
  bool allowed;
};

TEST_F(BootOptionAdmissionTest, ListsAndClassSwitchesDecide) {
  const Bytes disk = diskPath();
  // bootOrderList takes the option numbers, whether the list is on, and the numbers switched off;
  // bootOptionsSwitches takes removable first, then USB. Attribute 0x101 is an active application,
  // which passes a list that is off but not its own disabled entry. A USB path follows the USB
  // switch alone: with flag 0x8 it is allowed while the removable switch is off.
  const AdmissionCase cases[] = {
      {"listed and enabled", bootOrderList({1}), bootOptionsSwitches(true, true), disk, 1, 0x10, true},
      {"unlisted option of an enabled list", bootOrderList({2}), bootOptionsSwitches(true, true), disk, 1, 0x10, true},
      {"UEFI list switched off", bootOrderList({1}, false), bootOptionsSwitches(true, true), disk, 1, 0x10, false},
      {"application with the list off", bootOrderList({1}, false), bootOptionsSwitches(true, true), disk, 0x101, 0x10,
       true},
      {"entry disabled", bootOrderList({1}, true, {1}), bootOptionsSwitches(true, true), disk, 1, 0x10, false},
      {"entry disabled, application too", bootOrderList({1}, true, {1}), bootOptionsSwitches(true, true), disk, 0x101,
       0x10, false},
      {"removable class without its switch", bootOrderList({1}), bootOptionsSwitches(false, true), disk, 1, 0x8, false},
      {"removable class with its switch", bootOrderList({1}), bootOptionsSwitches(true, false), disk, 1, 0x8, true},
      {"USB without its switch", bootOrderList({1}), bootOptionsSwitches(true, false), usbPath(), 1, 0x8, false},
      {"USB class node without its switch", bootOrderList({1}), bootOptionsSwitches(true, false), usbClassPath(), 1, 0,
       false},
      {"USB network without the USB switch", bootOrderList({1}), bootOptionsSwitches(false, false), usbNetworkPath(), 1,
       0, true},
      {"USB with its switch", bootOrderList({1}), bootOptionsSwitches(false, true), usbPath(), 1, 0x8, true},
      {"excluded", bootOrderList({1}), bootOptionsSwitches(true, true), disk, 1, 0x10 | BOOT_OPTION_EXCLUDED, false},
  };
  for (const AdmissionCase& c : cases) {
    setLists(c.uefiList, bootOrderList({}), c.switches);
    // Each case replaces the stored lists, so they are loaded again before the option is judged.
    ASSERT_TRUE(LoadBootOrderSettings(TRUE));
    BDS_LOAD_OPTION option{};
    option.OptionNumber = 1;
    option.Attributes = c.attributes;
    option.FilePath = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(asPath(c.path));
    option.GroupFlags = c.groupFlags;
    option.TrailerTag = LoadOptionTrailerTag;
    EXPECT_EQ(IsBootOptionAllowed(&option), c.allowed ? TRUE : FALSE) << c.name;
  }
}

TEST_F(BootOptionAdmissionTest, LegacyOptionsFollowTheLegacyList) {
  Bytes hardDisk = bbsPath(BBS_TYPE_HARDDRIVE);
  Bytes usbCode = deviceCode(0x13);
  BDS_LOAD_OPTION option{};
  // The same number is used throughout, while the BBS path makes this a legacy option.
  option.OptionNumber = 4;
  option.Attributes = 1;
  option.FilePath = asPath(hardDisk);

  setLists(bootOrderList({}, false), bootOrderList({4}), bootOptionsSwitches(true, false));
  ASSERT_TRUE(LoadBootOrderSettings(TRUE));
  EXPECT_TRUE(IsBootOptionAllowed(&option)) << "the UEFI list's switch does not matter to a legacy option";
  // Attaching the two-byte device code turns the same option into a USB one; with the USB switch
  // off it is now refused.
  option.OptionalData = usbCode.data();
  option.OptionalDataSize = 2;
  EXPECT_TRUE(IsUsbBootOption(&option));
  EXPECT_FALSE(IsBootOptionAllowed(&option)) << "a legacy USB device code needs the USB switch";

  // Number 4 is enabled in the UEFI list and disabled in the legacy list, so the result shows
  // which of the two was consulted.
  setLists(bootOrderList({4}), bootOrderList({4}, true, {4}));
  ASSERT_TRUE(LoadBootOrderSettings(TRUE));
  EXPECT_TRUE(IsOptionDisabledInList(&option)) << "the legacy list's entry switch applies";
  EXPECT_FALSE(IsBootOptionAllowed(&option));
}

TEST_F(BootOptionAdmissionTest, NothingIsAdmittedWithoutTheCache) {
  Bytes disk = diskPath();
  BDS_LOAD_OPTION option{};
  option.Attributes = 1;
  option.FilePath = asPath(disk);
  // No lists were stored, so loading reports failure and leaves nothing to decide by.
  EXPECT_FALSE(LoadBootOrderSettings(TRUE));
  EXPECT_FALSE(IsBootOptionAllowed(&option));
  // Without a list no entry counts as disabled; the refusal above comes from the missing settings
  // alone.
  EXPECT_FALSE(IsOptionDisabledInList(&option));
  option.Attributes = 0x101;
  EXPECT_TRUE(IsBootOptionAllowed(&option)) << "applications need no list";
  EXPECT_FALSE(IsBootOptionAllowed(nullptr));
}

}  // namespace
