#pragma once
// The maker's platform around the boot policy, as a machine description's
// "platform_policy" member gives it (every member optional):
//
//   "platform_policy": {
//     "boot_mode": "full-configuration" | "default-settings" | "recovery" | 0x..,
//     "memory_type_information": [{"type": "EfiBootServicesData", "pages": 0x2000}, ...],
//     "memory_used": [{"type": "EfiBootServicesData", "pages": 5000}, ...],
//     "device_presence": [{"group": 5, "present": true}, ...],
//     "preserved_options": ["Internal Shell"],
//     "boot_event_report": true,
//     "boot_refresh_enable": true
//   }
//
// The boot mode goes into the phase hand-off HOB; the memory-type buckets of
// the HOB follow the "MemoryTypeInformation" variable as earlier phases
// build them (host/platform/HobList.h); memory_type_information is the
// platform's own bucket sizes, which the HOB carries while the variable
// holds no well-formed table (built-in sizes when absent). memory_used is
// the table of pages this boot actually used per type; by default the
// platform's bucket sizes, so a machine without feedback changes nothing.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <uefi/Base.h>

#include "host/machine/DescriptionNode.h"
#include "host/platform/HobList.h"

namespace qx::host {

using MemoryTypeBucket = HobList::MemoryTypeBucket;

struct DevicePresence {
  uint64_t group = 0;
  bool present = true;
};

struct PolicyDescription {
  uint32_t bootMode = 0;                                               // BOOT_WITH_FULL_CONFIGURATION
  std::optional<std::vector<MemoryTypeBucket>> memoryTypeInformation;  // nullopt: the built-in sizes
  std::vector<MemoryTypeBucket> memoryUsed = HobList::defaultMemoryTypeBuckets();
  std::vector<DevicePresence> devicePresence;
  std::vector<std::u16string> preservedOptions;
  bool bootEventReport = false;
  bool bootRefreshEnable = false;
};

// Reads "platform_policy". Throws DescriptionError at the offending member.
PolicyDescription parsePolicyDescription(const DescriptionNode& node);

// The description's policy, or the defaults when it has none.
PolicyDescription policyOf(const nlohmann::json& machineDescription);

}  // namespace qx::host
