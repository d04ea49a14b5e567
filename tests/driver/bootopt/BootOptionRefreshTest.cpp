/*
 * Runs the boot option refresh against a prepared variable store and a hand-built array of
 * enumerated devices, then reads the store back. A test sets the lists, options and BootOrder
 * first, adds devices with enumerate(), and calls refresh(), which passes the array straight to
 * RefreshBootOptionsFrom. Platform hooks, where a test needs them, must be installed before that
 * call. The last test goes through RefreshBootOptions instead, to show that nothing changes
 * without the platform's consent.
 */
#include "driver/bootopt/BootOptionRefresh.h"

#include <gtest/gtest.h>

#include <qx/BootRefresh.h>
#include <qx/PlatformBdsHooks.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "driver/bootopt/LoadOptionArray.h"
#include "driver/lib/PoolMemory.h"
#include "tests/driver/bootopt/BootPolicyFixture.h"

namespace {

using namespace qx::test;

// The mark is the raw bytes of AutoCreatedOptionGuid; tests store it as an option's optional data,
// which is what makes that option count as auto-created.
Bytes autoMark() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&AutoCreatedOptionGuid);
  return Bytes(bytes, bytes + sizeof(EFI_GUID));
}

// Paths from here differ only in the PCI device number, so 0x17 and 0x18 stand for two separate
// disks.
Bytes devicePath(uint8_t device) { return join({pciNode(0, device), sataNode(0, 0xFFFF), endOfPath()}); }

class BootOptionRefreshTest : public BootPolicyFixture {
 protected:
  // The refresh receives the count by address but the array by value, so enum_ still owns the
  // array here and enumCount_ is whatever the refresh left in it.
  ~BootOptionRefreshTest() override { (void)FreeLoadOptions(enum_, enumCount_); }

  // Adds an enumerated device record (as the enumeration hands them over).
  void enumerate(std::u16string_view description, const Bytes& path, uint32_t groupFlags = 0x10) {
    // The array has to come from the pool because FreeLoadOptions releases it. The first call
    // grows a null pointer from size 0; later calls may move the records, so no pointer into enum_
    // may be kept across calls.
    auto* grown = static_cast<BDS_LOAD_OPTION*>(
        ReallocatePool(enumCount_ * sizeof(BDS_LOAD_OPTION), (enumCount_ + 1) * sizeof(BDS_LOAD_OPTION), enum_));
    ASSERT_NE(grown, nullptr);
    enum_ = grown;
    std::u16string text(description);
    ASSERT_EQ(InitializeLoadOption(&enum_[enumCount_], LoadOptionNumberUnassigned, LoadOptionTypeBoot, 1,
                                   reinterpret_cast<const CHAR16*>(text.c_str()), asPath(path), nullptr, 0, nullptr),
              EFI_SUCCESS);
    enum_[enumCount_].GroupFlags = groupFlags;
    // Raised last, so a record whose initialization failed is not counted and the destructor does
    // not try to free it.
    enumCount_++;
  }

  // The hook table of a platform driver with a device-presence list and a
  // preserved-name list.
  void installPlatformHooks(const std::vector<std::pair<uint64_t, bool>>& groups,
                            const std::vector<std::u16string>& preserved) {
    hooks_.assign(PlatformBdsHooksSize, 0);
    // Sized once before linking: the list stores addresses of these records, and a later
    // reallocation would leave the links dangling.
    records_.assign(groups.size(), PLATFORM_DEVICE_PRESENCE_RECORD{});
    // An empty circular list is a head that points at itself both ways. With two groups the loop
    // gives head -> record 0 -> record 1 -> head, and the last assignment to head_[1] closes the
    // backward direction at record 1.
    head_[0] = head_[1] = head_;
    void* previous = head_;
    for (size_t i = 0; i < groups.size(); i++) {
      records_[i].GroupKey = groups[i].first;
      records_[i].Present = groups[i].second;
      records_[i].BackLink = previous;
      records_[i].ForwardLink = head_;
      if (i == 0)
        head_[0] = &records_[i];
      else
        records_[i - 1].ForwardLink = &records_[i];
      previous = &records_[i];
    }
    head_[1] = previous;
    names_ = preserved;
    namePointers_.clear();
    // These pointers lead into the strings of names_, so names_ must not be changed after this
    // point. Names, pointers and list are members because the installed table refers to them until
    // the refresh has run.
    for (auto& name : names_) namePointers_.push_back(reinterpret_cast<CHAR16*>(name.data()));
    nameList_ = {namePointers_.data(), namePointers_.size()};
    void* headAddress = head_;
    void* listAddress = &nameList_;
    // The table is a plain byte buffer, so the addresses are copied in at their offsets rather
    // than assigned through a typed pointer.
    std::memcpy(hooks_.data() + PlatformBdsHooksDevicePresenceListOffset, &headAddress, sizeof(void*));
    std::memcpy(hooks_.data() + PlatformBdsHooksPreservedNamesOffset, &listAddress, sizeof(void*));
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(firmware().handles().installProtocol(&handle, PlatformBdsHooksProtocolGuid, hooks_.data()), EFI_SUCCESS);
  }

  // Works without the consent protocol, which RefreshBootOptions requires; that lets the other
  // tests supply their own devices.
  void refresh() { RefreshBootOptionsFrom(enum_, &enumCount_); }

  bool parked(uint16_t number) {
    char name[16];
    // Parked copies use eight hex digits where ordinary options use four: number 4 gives
    // Boot00000004, 12 characters, which are then widened to char16_t.
    std::snprintf(name, sizeof(name), "Boot%08X", number);
    return variable(std::u16string(name, name + 12), PlatformSettingsVariableGuid).has_value();
  }

  BDS_LOAD_OPTION* enum_ = nullptr;
  UINTN enumCount_ = 0;
  Bytes hooks_;
  std::vector<PLATFORM_DEVICE_PRESENCE_RECORD> records_;
  void* head_[2] = {};
  std::vector<std::u16string> names_;
  std::vector<CHAR16*> namePointers_;
  PLATFORM_PRESERVED_NAME_LIST nameList_{};
};

TEST_F(BootOptionRefreshTest, StaleAutoCreatedOptionLeavesTheOrdersButStaysStored) {
  setLists(bootOrderList({4, 6}), bootOrderList({}));
  storeOption(4, devicePath(0x17), autoMark(), 0x10, 1, u"SATA disk");
  storeOption(6, devicePath(0x18), autoMark(), 0x10, 1, u"Second disk");
  setVariable(u"Boot00000004", PlatformSettingsVariableGuid, loadOptionBytes(1, u"parked", devicePath(0x17)));
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {4, 6});
  // Only the disk at 0x18 is enumerated. Option 6 therefore keeps its place, while option 4 has
  // lost its device and leaves together with its parked copy.
  enumerate(u"Second disk", devicePath(0x18));

  refresh();

  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{6}));
  Bytes list = *variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
  EXPECT_EQ(list[BootOrderListCountOffset], 1);
  EXPECT_EQ(list[BootOrderListNumbersOffset], 6);
  EXPECT_FALSE(parked(4));
  EXPECT_TRUE(variable(u"Boot0004", gEfiGlobalVariableGuid)) << "the option itself stays in the store";
  EXPECT_FALSE(variable(u"Boot0000", gEfiGlobalVariableGuid)) << "the enumerated disk already had its option";
}

TEST_F(BootOptionRefreshTest, NewDeviceIsAppendedWithTheAutoCreatedMark) {
  setLists(bootOrderList({1}), bootOrderList({}));
  storeOption(1, diskPath(0x1D), {}, 0x10, 1, u"OS loader");
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {1});
  // Option 1 is the only number in use, so the new device gets the free number 0 and goes behind 1
  // in BootOrder.
  enumerate(u"USB stick", join({pciNode(0, 0x14), usbNode(2), endOfPath()}), 0x8);

  refresh();

  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{1, 0}));
  EXPECT_EQ(variable(u"QX_UefiBootOrder", PlatformSettingsVariableGuid), bootOrderList({1}))
      << "the setup program's list learns of new devices itself";
  std::optional<Bytes> added = variable(u"Boot0000", gEfiGlobalVariableGuid);
  ASSERT_TRUE(added);
  Bytes mark = autoMark();
  // Searches the whole variable because the mark's offset depends on the lengths of the
  // description and the path before it.
  EXPECT_TRUE(std::search(added->begin(), added->end(), mark.begin(), mark.end()) != added->end());
  EXPECT_TRUE(variable(u"Boot0001", gEfiGlobalVariableGuid)) << "an option with another path is left alone";
}

TEST_F(BootOptionRefreshTest, GroupOptionsFollowTheirDevicesPresence) {
  constexpr uint32_t kMember = BOOT_GROUP_MEMBER | 0x10;
  // The group key sits in the upper part of the flags, and these keys 5 and 6 must equal the
  // GroupKey values given to installPlatformHooks for presence to be looked up.
  const uint32_t presentGroup = kMember | (5u << BOOT_GROUP_KEY_SHIFT);
  const uint32_t absentGroup = kMember | (6u << BOOT_GROUP_KEY_SHIFT);
  installPlatformHooks({{5, true}, {6, false}}, {u"Kept by the platform"});
  setLists(bootOrderList({2, 3, 7}), bootOrderList({}));
  storeOption(2, devicePath(0x10), {}, presentGroup, 1, u"Group disk");
  storeOption(3, devicePath(0x11), {}, absentGroup, 1, u"Gone disk");
  // Auto-created and without an enumerated device, this option would leave the order like a stale
  // one; its description on the preserved list is what keeps it.
  storeOption(7, devicePath(0x12), autoMark(), 0x10, 1, u"Kept by the platform");
  // The description differs from the stored option's, so the later comparison can tell a restored
  // copy from an untouched Boot0002.
  Bytes parkedCopy = loadOptionBytes(1, u"Group disk (parked)", devicePath(0x10), {}, presentGroup);
  setVariable(u"Boot00000002", PlatformSettingsVariableGuid, parkedCopy);
  setVariable(u"Boot00000003", PlatformSettingsVariableGuid,
              loadOptionBytes(1, u"x", devicePath(0x11), {}, absentGroup));
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {2, 3, 7});

  refresh();

  EXPECT_EQ(variable(u"Boot0002", gEfiGlobalVariableGuid), parkedCopy) << "the parked copy came back";
  EXPECT_FALSE(parked(2));
  EXPECT_FALSE(parked(3));
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{2, 7}))
      << "the absent group leaves; the preserved option stays although no device matches";
}

TEST_F(BootOptionRefreshTest, RefreshNeedsThePlatformsConsent) {
  setUint16Variable(u"BootOrder", gEfiGlobalVariableGuid, {4});
  // An auto-created option with no device behind it would be dropped by a refresh that ran, so an
  // unchanged BootOrder shows that none did.
  storeOption(4, devicePath(0x17), autoMark(), 0x10);
  RefreshBootOptions();
  EXPECT_EQ(uint16Variable(u"BootOrder", gEfiGlobalVariableGuid), (std::vector<uint16_t>{4}));
}

}  // namespace
