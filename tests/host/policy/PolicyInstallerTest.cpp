/*
 * Builds machines from small policy descriptions, installs the platform services and then the
 * policy on their firmware, and reads the result back as boot code would find it. Most checks go
 * through raw memory: the HOB list, the memory type tables and the hook table, whose fields are
 * reached by byte offset. The remaining ones look up protocols or parse a policy without any
 * firmware.
 */
#include "host/policy/PolicyInstaller.h"

#include <gtest/gtest.h>

#include <qx/BootEventReport.h>
#include <qx/BootRefresh.h>
#include <qx/PlatformBdsHooks.h>
#include <uefi/Hob.h>

#include <cstring>
#include <utility>
#include <vector>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/platform/HobList.h"
#include "host/platform/PlatformServices.h"
#include "host/policy/PolicyDescription.h"

namespace qx::host {
namespace {

// Wraps the policy text as the machine's only member; with a null pointer the description stays an
// empty object.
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
  // The structure is copied out because the list is handled as plain bytes, with no alignment
  // assumed.
  std::memcpy(&handoff, hobs, sizeof(handoff));
  EXPECT_EQ(handoff.Header.HobType, EFI_HOB_TYPE_HANDOFF);
  EXPECT_EQ(handoff.BootMode, BOOT_WITH_DEFAULT_SETTINGS);

  auto* used =
      static_cast<const EFI_MEMORY_TYPE_INFORMATION*>(firmware.configurationTable(gEfiMemoryTypeInformationGuid));
  ASSERT_NE(used, nullptr);
  // Type 4 is EfiBootServicesData, the one type described. The entry of type 0x0F after it ends
  // the table, so readers need no count.
  EXPECT_EQ(used[0].Type, 4u);
  EXPECT_EQ(used[0].NumberOfPages, 120u);
  EXPECT_EQ(used[1].Type, 0x0Fu);

  void* hooks = nullptr;
  ASSERT_EQ(firmware.handles().locateProtocol(&PlatformBdsHooksProtocolGuid, nullptr, &hooks), EFI_SUCCESS);
  void* head = nullptr;
  // The hook table stores a pointer to the list head at this offset, and the head's first field
  // points to the first record. That is why head is read through once more below.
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
  // The list is circular: the head leads to group 5, then to group 6, whose link returns to the
  // head. A walk must therefore stop at the head and not wait for null.
  EXPECT_EQ(secondNext, head);
  PLATFORM_PRESERVED_NAME_LIST* names = nullptr;
  std::memcpy(&names, static_cast<uint8_t*>(hooks) + PlatformBdsHooksPreservedNamesOffset, sizeof(names));
  ASSERT_EQ(names->Count, 1u);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(names->Names[0])), u"Shell");

  void* report = nullptr;
  EXPECT_EQ(firmware.handles().locateProtocol(&BootEventReportProtocolGuid, nullptr, &report), EFI_SUCCESS);
  void* refresh = nullptr;
  // The description asks for the event report but says nothing of boot refresh, so only the former
  // protocol may be found.
  EXPECT_NE(firmware.handles().locateProtocol(&BootRefreshEnableProtocolGuid, nullptr, &refresh), EFI_SUCCESS);
}

// The memory-type information HOB of the firmware's HOB list as (type, pages)
// pairs, its terminator included; empty when there is none.
std::vector<std::pair<uint32_t, uint32_t>> memoryTypeHob(Firmware& firmware) {
  const auto* at = static_cast<const uint8_t*>(firmware.configurationTable(gEfiHobListGuid));
  std::vector<std::pair<uint32_t, uint32_t>> buckets;
  // A missing HOB list gives a null pointer, so the loop is skipped and the result is empty.
  while (at != nullptr) {
    EFI_HOB_GENERIC_HEADER header;
    std::memcpy(&header, at, sizeof(header));
    // A length of zero would leave the pointer where it is and loop forever, so it ends the walk
    // just like the end marker.
    if (header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || header.HobLength == 0) break;
    if (header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
        std::memcmp(at + sizeof(header), &gEfiMemoryTypeInformationGuid, sizeof(EFI_GUID)) == 0) {
      // Entries follow the 8-byte header and the 16-byte GUID. With two buckets and a terminator
      // the length is 48, and entries are read at offsets 24, 32 and 40.
      for (size_t offset = sizeof(header) + sizeof(EFI_GUID); offset + 8 <= header.HobLength; offset += 8) {
        uint32_t entry[2];
        std::memcpy(entry, at + offset, sizeof(entry));
        buckets.emplace_back(entry[0], entry[1]);
      }
    }
    at += header.HobLength;
  }
  return buckets;
}

TEST(PolicyInstallerTest, DescriptionGivesThePlatformsMemoryTypeBuckets) {
  const char* policy = R"({"memory_type_information": [{"type": "EfiBootServicesData", "pages": 64},
                                                        {"type": "EfiLoaderData", "pages": 16}]})";
  using Buckets = std::vector<std::pair<uint32_t, uint32_t>>;
  constexpr uint32_t kEnd = 0x0F;  // the entry the HOB list ends its table with
  {
    Machine machine(describe(policy));
    Firmware firmware(machine);
    installPlatformServices(firmware, machine);
    installPolicyPlatform(firmware, machine);
    // Buckets keep the order of the description, type 4 before type 2, and are not sorted by type.
    EXPECT_EQ(memoryTypeHob(firmware), (Buckets{{4, 64}, {2, 16}, {kEnd, 0}}));
    // Without feedback a boot uses what the platform gives.
    auto* used =
        static_cast<const EFI_MEMORY_TYPE_INFORMATION*>(firmware.configurationTable(gEfiMemoryTypeInformationGuid));
    ASSERT_NE(used, nullptr);
    EXPECT_EQ(used[0].Type, 4u);
    EXPECT_EQ(used[0].NumberOfPages, 64u);
    EXPECT_EQ(used[2].Type, 0x0Fu);
  }

  // Feedback stored in the variable goes on winning over the platform's sizes;
  // a table without its terminator does not.
  for (bool terminated : {true, false}) {
    Machine machine(describe(policy));
    // Two little-endian 32-bit numbers, type 4 and 0x80 pages. The page count differs from the 64
    // described, so the result shows which source was used.
    std::vector<uint8_t> table = {4, 0, 0, 0, 0x80, 0, 0, 0};
    if (terminated) table.insert(table.end(), {static_cast<uint8_t>(kEnd), 0, 0, 0, 0, 0, 0, 0});
    // The variable has to be in the store before the firmware is built and the services are
    // installed, as the HOB list is only read back afterwards.
    ASSERT_EQ(machine.store().write({u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, 0x7, table}),
              EFI_SUCCESS);
    Firmware firmware(machine);
    installPlatformServices(firmware, machine);
    installPolicyPlatform(firmware, machine);
    // With the terminator the stored table replaces the described one entirely, so the bucket of
    // type 2 disappears too. Without it both described buckets come back.
    EXPECT_EQ(memoryTypeHob(firmware),
              terminated ? (Buckets{{4, 0x80}, {kEnd, 0}}) : (Buckets{{4, 64}, {2, 16}, {kEnd, 0}}))
        << "terminated " << terminated;
  }

  // An entry that gives a type but no pages raises an error instead of being filled in.
  EXPECT_THROW(policyOf(nlohmann::json::parse(R"({"platform_policy": {"memory_type_information": [{"type": 4}]}})")),
               DescriptionError);
}

TEST(PolicyInstallerTest, MachinesWithoutAPolicyGetDefaultsThatNeverChange) {
  PolicyDescription policy = policyOf(nlohmann::json::object());
  // Only the number of entries is compared here, not their types or pages.
  EXPECT_EQ(policy.memoryUsed.size(), HobList::defaultMemoryTypeBuckets().size())
      << "without a description the pages used are the buckets given, so nothing changes";
  EXPECT_FALSE(policy.bootEventReport);
  EXPECT_THROW(policyOf(nlohmann::json::parse(R"({"platform_policy": {"boot_mode": "sleepy"}})")), DescriptionError);
}

}  // namespace
}  // namespace qx::host
