// The refresh of the stored boot options from the devices a machine with
// real disks enumerates, over several power-ons of the same store: a stale
// auto-created option leaves BootOrder, a hard-drive short-form option
// absorbs the auto-created option of its own disk (which waits as a parked
// copy) and keeps absorbing it from the partition cache, and the parked copy
// comes back once the short form no longer leads to a loader.

#include <gtest/gtest.h>

#include <qx/BootRefresh.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/bootopt/BootOptionRefresh.h"
#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/LoadOption.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/connect/ConnectController.h"
#include "driver/core/DriverState.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/PlatformVariables.h"
#include "host/devicepath/DevicePathText.h"
#include "tests/scenario/DiskMachine.h"
#include "tests/support/LoadOptionBytes.h"

namespace qx::test {
namespace {

constexpr char kLoader[] = "::/EFI/BOOT/BOOTX64.EFI";
constexpr uint16_t kShortForm = 0x100;
constexpr uint16_t kStale = 0x200;

// The fixed disk's drive as the store's paths print.
std::string fixedDrive() {
  return host::devicePathToText(host::devicePathFromText("PciRoot(0x0)/Pci(0x1F,0x0)/Sata(0x0,0xFFFF,0x0)"));
}

Bytes autoMark() {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&AutoCreatedOptionGuid);
  return Bytes(bytes, bytes + sizeof(EFI_GUID));
}

class BootOptionRefreshDiskTest : public ::testing::Test {
 protected:
  BootOptionRefreshDiskTest() : fixed_(numberedPartitionGuid(1)), nvme_(numberedPartitionGuid(2)) {}

  void SetUp() override {
    ASSERT_TRUE(fixed_.ok()) << fixed_.error();
    ASSERT_TRUE(nvme_.ok()) << nvme_.error();
    loaderFile_ = std::filesystem::path(fixed_.path()).concat(".loader");
    std::ofstream(loaderFile_, std::ios::binary) << "MZ loader";
    ASSERT_TRUE(fixed_.copyFile(loaderFile_, kLoader)) << fixed_.error();
    machine_.emplace(nlohmann::json::array({pciRootBridge({
        storageController("sata-disk", 0x1F, "Fixed", {fixed_.path()}),
        storageController("nvme-namespace", 0x1D, "Nvme", {nvme_.path()}),
    })}));
  }
  void TearDown() override {
    forgetBootState();
    machine_.reset();
    std::filesystem::remove(loaderFile_);
  }

  static void forgetBootState() {
    ClearBootOrderSettings();
    ClearPlatformHooksLookup();
  }

  // One power-on up to the refresh: every controller connected and the
  // platform's consent to the refresh installed.
  void powerOnAndRefresh() {
    forgetBootState();
    machine_->powerOn();
    InitializeDriverState();
    ConnectAllControllers();
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(machine_->firmware().handles().installProtocol(&handle, BootRefreshEnableProtocolGuid, &consent_),
              EFI_SUCCESS);
    RefreshBootOptions();
  }

  void store(std::u16string_view name, const EFI_GUID& guid, const Bytes& data) {
    ASSERT_EQ(gRT->SetVariable(reinterpret_cast<const CHAR16*>(std::u16string(name).c_str()), &guid, 0x7, data.size(),
                               data.data()),
              EFI_SUCCESS);
  }
  void storeOption(uint16_t number, const std::string& path, const Bytes& optionalData) {
    store(bootOptionName(number), gEfiGlobalVariableGuid,
          loadOptionBytes(LOAD_OPTION_ACTIVE, u"Option", host::devicePathFromText(path), optionalData));
  }
  bool stored(std::u16string_view name, const EFI_GUID& guid) {
    UINTN size = 0;
    return gRT->GetVariable(reinterpret_cast<const CHAR16*>(std::u16string(name).c_str()), &guid, nullptr, &size,
                            nullptr) == EFI_BUFFER_TOO_SMALL;
  }
  bool parked(uint16_t number) {
    CHAR16 name[LoadOptionNameLength];
    ParkedBootOptionName(name, number);
    return stored(reinterpret_cast<const char16_t*>(name), PlatformSettingsVariableGuid);
  }

  std::vector<uint16_t> bootOrder() {
    uint16_t numbers[64];
    UINTN size = sizeof(numbers);
    if (gRT->GetVariable(u"BootOrder", &gEfiGlobalVariableGuid, nullptr, &size, numbers) != EFI_SUCCESS) return {};
    return {numbers, numbers + size / sizeof(uint16_t)};
  }
  void setBootOrder(const std::vector<uint16_t>& numbers) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(numbers.data());
    store(u"BootOrder", gEfiGlobalVariableGuid, Bytes(bytes, bytes + numbers.size() * sizeof(uint16_t)));
  }

  struct Listed {
    uint16_t number;
    std::string path;
    bool autoCreated;
    uint32_t groupFlags;
  };
  // The options BootOrder lists, as stored.
  std::vector<Listed> listed() {
    std::vector<Listed> options;
    for (uint16_t number : bootOrder()) {
      BDS_LOAD_OPTION option{};
      if (EFI_ERROR(LoadBootOptionByNumber(number, &option))) continue;
      options.push_back({number, host::devicePathToText(option.FilePath, 4096), IsAutoCreatedOption(&option) != 0,
                         option.GroupFlags});
      FreeLoadOption(&option);
    }
    return options;
  }
  int countPath(const std::string& path) {
    int count = 0;
    for (const Listed& option : listed()) count += option.path == path ? 1 : 0;
    return count;
  }

  EspDisk fixed_, nvme_;
  std::filesystem::path loaderFile_;
  std::optional<DiskMachine> machine_;
  int consent_ = 0;
};

TEST_F(BootOptionRefreshDiskTest, ShortFormAbsorbsItsDiskAndGivesItBack) {
  // First power-on: a stale auto-created option for a drive that is gone.
  machine_->powerOn();
  storeOption(kStale, "PciRoot(0x0)/Pci(0x1F,0x0)/Sata(0x3,0xFFFF,0x0)", autoMark());
  setBootOrder({kStale});
  powerOnAndRefresh();

  std::vector<Listed> first = listed();
  ASSERT_EQ(first.size(), 2u) << "one auto-created option per disk, the stale one gone";
  for (const Listed& option : first) EXPECT_TRUE(option.autoCreated) << option.path;
  EXPECT_EQ(countPath(fixedDrive()), 1);
  EXPECT_TRUE(stored(bootOptionName(kStale), gEfiGlobalVariableGuid)) << "a stale option leaves the order only";

  // The user adds a short-form option for the fixed disk's loader.
  const std::string shortForm = "HD(1,GPT," + fixed_.partitionGuid() + ",0x800,0x800)/\\EFI\\BOOT\\BOOTX64.EFI";
  storeOption(kShortForm, shortForm, {});
  std::vector<uint16_t> order = bootOrder();
  order.insert(order.begin(), kShortForm);
  setBootOrder(order);
  uint16_t fixedAuto = 0;
  for (const Listed& option : first) fixedAuto = option.path == fixedDrive() ? option.number : fixedAuto;

  // Second power-on: the short form takes the fixed disk's option in.
  powerOnAndRefresh();
  std::vector<Listed> second = listed();
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].number, kShortForm);
  EXPECT_EQ(second[0].path, host::devicePathToText(host::devicePathFromText(shortForm)));
  EXPECT_NE(second[0].groupFlags & BOOT_OPTION_MERGED, 0u);
  EXPECT_EQ(countPath(fixedDrive()), 0);
  EXPECT_FALSE(stored(bootOptionName(fixedAuto), gEfiGlobalVariableGuid));
  EXPECT_TRUE(parked(kShortForm)) << "the absorbed option waits under the short form's number";

  // Third power-on, nothing changed: the partition cache keeps the disk absorbed.
  powerOnAndRefresh();
  std::vector<Listed> third = listed();
  ASSERT_EQ(third.size(), 2u);
  EXPECT_EQ(third[0].number, kShortForm);
  EXPECT_EQ(countPath(fixedDrive()), 0);

  // Fourth power-on with the loader gone: the parked option comes back.
  machine_->powerOff();
  ASSERT_EQ(std::system(("mdel -i '" + fixed_.path().string() + "@@" + std::to_string(kEspStartLba * 512) + "' " +
                         kLoader + " >/dev/null 2>&1")
                            .c_str()),
            0);
  powerOnAndRefresh();
  std::vector<Listed> fourth = listed();
  ASSERT_EQ(fourth.size(), 2u);
  EXPECT_EQ(fourth[0].number, kShortForm);
  EXPECT_EQ(fourth[0].path, fixedDrive());
  EXPECT_TRUE(fourth[0].autoCreated);
  EXPECT_FALSE(parked(kShortForm));
}

TEST_F(BootOptionRefreshDiskTest, ShortFormAbsorbsNothingWhenTheDisplacedOptionCannotBeParked) {
  powerOnAndRefresh();
  ASSERT_EQ(countPath(fixedDrive()), 1);
  uint16_t fixedAuto = 0;
  for (const Listed& option : listed()) fixedAuto = option.path == fixedDrive() ? option.number : fixedAuto;
  const std::string shortForm = "HD(1,GPT," + fixed_.partitionGuid() + ",0x800,0x800)/\\EFI\\BOOT\\BOOTX64.EFI";
  storeOption(kShortForm, shortForm, {});
  std::vector<uint16_t> order = bootOrder();
  order.insert(order.begin(), kShortForm);
  setBootOrder(order);
  // A variable of the parked copy's name with other attributes refuses the
  // copy's write.
  CHAR16 parkName[LoadOptionNameLength];
  ParkedBootOptionName(parkName, kShortForm);
  const uint8_t blocker = 0;
  ASSERT_EQ(gRT->SetVariable(parkName, &PlatformSettingsVariableGuid, 0x3, sizeof(blocker), &blocker), EFI_SUCCESS);

  powerOnAndRefresh();
  EXPECT_TRUE(stored(bootOptionName(fixedAuto), gEfiGlobalVariableGuid)) << "the displaced option is not deleted";
  EXPECT_EQ(countPath(fixedDrive()), 1);
  std::vector<Listed> after = listed();
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after[0].number, kShortForm);
  EXPECT_EQ(after[0].groupFlags & BOOT_OPTION_MERGED, 0u) << "nothing was merged";
}

}  // namespace
}  // namespace qx::test
