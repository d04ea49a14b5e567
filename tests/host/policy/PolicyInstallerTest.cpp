#include "host/policy/PolicyInstaller.h"

#include <gtest/gtest.h>

#include <qx/BootEventReport.h>
#include <qx/BootRefresh.h>
#include <qx/PlatformBdsHooks.h>
#include <uefi/Hob.h>

#include <cstring>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/platform/HobList.h"
#include "host/platform/PlatformServices.h"
#include "host/policy/PolicyDescription.h"

namespace qx::host {
namespace {

MachineDescription describe(const char* policy) {
  MachineDescription description;
  description.json = nlohmann::json::object();
  if (policy != nullptr) description.json["platform_policy"] = nlohmann::json::parse(policy);
  return description;
}

TEST(PolicyInstallerTest, InstallsTheBootModeTheUsedTableAndTheHookTable) {
  Machine machine(describe(R"({"boot_mode": "default-settings",
                               "memory_used": [{"type": "EfiBootServicesData", "pages": 120}],
                               "device_presence": [{"group": 5}, {"group": 6, "present": false}],
                               "preserved_options": ["Shell"],
                               "boot_event_report": true})"));
  Firmware firmware(machine);
  installPlatformServices(firmware, machine);
  installPolicyPlatform(firmware, machine);

  auto* hobs = static_cast<const uint8_t*>(firmware.configurationTable(gEfiHobListGuid));
  ASSERT_NE(hobs, nullptr);
  EFI_HOB_HANDOFF_INFO_TABLE handoff;
  std::memcpy(&handoff, hobs, sizeof(handoff));
  EXPECT_EQ(handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(handoff.BootMode, BOOT_WITH_DEFAULT_SETTINGS);

  auto* used = static_cast<const EFI_MEMORY_TYPE_INFORMATION*>(firmware.configurationTable(gEfiMemoryTypeInformationGuid));
  ASSERT_NE(used, nullptr);
  EXPECT_EQ(used[0].Type, 4u);
  EXPECT_EQ(used[0].NumberOfPages, 120u);
  EXPECT_EQ(used[1].Type, 0x0Fu);

  void* hooks = nullptr;
  ASSERT_EQ(firmware.handles().locateProtocol(&PlatformBdsHooksProtocolGuid, nullptr, &hooks), EFI_SUCCESS);
  void* head = nullptr;
  std::memcpy(&head, static_cast<uint8_t*>(hooks) + PlatformBdsHooksDevicePresenceListOffset, sizeof(head));
  auto* first = *static_cast<PLATFORM_DEVICE_PRESENCE_RECORD**>(head);
  // The records are byte-packed: their fields are copied out, never bound by reference.
  const uint64_t firstKey = first->GroupKey;
  EXPECT_EQ(firstKey, 5u);
  EXPECT_TRUE(first->Present);
  auto* second = static_cast<PLATFORM_DEVICE_PRESENCE_RECORD*>(first->ForwardLink);
  const uint64_t secondKey = second->GroupKey;
  EXPECT_EQ(secondKey, 6u);
  EXPECT_FALSE(second->Present);
  void* const secondNext = second->ForwardLink;
  EXPECT_EQ(secondNext, head);
  PLATFORM_PRESERVED_NAME_LIST* names = nullptr;
  std::memcpy(&names, static_cast<uint8_t*>(hooks) + PlatformBdsHooksPreservedNamesOffset, sizeof(names));
  ASSERT_EQ(names->Count, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(names->Names[0])), u"Shell");

  void* report = nullptr;
  EXPECT_EQ(firmware.handles().locateProtocol(&BootEventReportProtocolGuid, nullptr, &report), EFI_SUCCESS);
  void* refresh = nullptr;
  EXPECT_NE(firmware.handles().locateProtocol(&BootRefreshEnableProtocolGuid, nullptr, &refresh), EFI_SUCCESS);
}

TEST(PolicyInstallerTest, MachinesWithoutAPolicyGetDefaultsThatNeverChange) {
  PolicyDescription policy = policyOf(nlohmann::json::object());
  EXPECT_EQ(policy.memoryUsed.size(), HobList::defaultMemoryTypeBuckets().size())
      << "without a description the pages used are the buckets given, so nothing changes";
  EXPECT_FALSE(policy.bootEventReport);
  EXPECT_THROW(policyOf(nlohmann::json::parse(R"({"platform_policy": {"boot_mode": "sleepy"}})")), DescriptionError);
}

}  // namespace
}  // namespace qx::host
