#include "host/policy/PolicyInstaller.h"

#include <memory>
#include <vector>

#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/platform/HobList.h"
#include "host/policy/BootPolicyServices.h"
#include "host/policy/PlatformHooksDriver.h"
#include "host/policy/PlatformInitServices.h"
#include "host/policy/PolicyDescription.h"

namespace qx::host {

namespace {

constexpr uint32_t kMemoryTypeTerminator = 0x0F;

// The table the DXE core keeps of the pages used per type, ended by type 0x0F.
struct MemoryUsedTable {
  explicit MemoryUsedTable(const std::vector<MemoryTypeBucket>& used) {
    for (const MemoryTypeBucket& bucket : used) entries.push_back({bucket.type, bucket.pages});
    entries.push_back({kMemoryTypeTerminator, 0});
  }
  std::vector<EFI_MEMORY_TYPE_INFORMATION> entries;
};

}  // namespace

void installPolicyPlatform(Firmware& firmware, Machine& machine) {
  const PolicyDescription policy = policyOf(machine.json());

  // The platform services published the HOB list; the boot mode and the
  // platform's memory-type bucket sizes are the description's.
  if (HobList* hobs = firmware.kept<HobList>()) {
    hobs->setBootMode(policy.bootMode);
    if (policy.memoryTypeInformation) hobs->setMemoryTypeInformation(machine.store(), *policy.memoryTypeInformation);
    hobs->publish();
  }
  auto& used = firmware.keep(std::make_unique<MemoryUsedTable>(policy.memoryUsed));
  firmware.installConfigurationTable(gEfiMemoryTypeInformationGuid, used.entries.data());

  firmware.keep(std::make_unique<PlatformHooksDriver>(policy.devicePresence, policy.preservedOptions))
      .install(firmware);
  if (policy.bootEventReport) firmware.keep(std::make_unique<BootEventReportService>()).install(firmware);
  if (policy.bootRefreshEnable) installBootRefreshEnable(firmware);
  nameBootPolicyEventGroups(firmware);
  installPlatformInitServices(firmware, machine);
}

}  // namespace qx::host
