/*
 * Maps an event group's GUID to a short fixed name by comparing it with each entry of a small
 * table.
 */
#include "host/core/EventGroupNames.h"

#include <uefi/BootServices.h>

namespace qx::host {

std::string_view eventGroupName(const EFI_GUID& group) {
  struct Named {
    const EFI_GUID& guid;
    std::string_view name;
  };
  // The table is built on the first call. Its names view string literals, so a returned view stays
  // valid after the call.
  static const Named kNames[] = {
      {gEfiEventReadyToBootGuid, "ready-to-boot"},
      {gEfiEventAfterReadyToBootGuid, "after-ready-to-boot"},
      {gEfiEndOfDxeEventGroupGuid, "end-of-dxe"},
      {gEfiEventBeforeExitBootServicesGuid, "before-exit-boot-services"},
      {gEfiEventExitBootServicesGuid, "exit-boot-services"},
      {gEfiEventVirtualAddressChangeGuid, "virtual-address-change"},
      {gEfiEventMemoryMapChangeGuid, "memory-map-change"},
      {gEfiEventLegacyBootGuid, "legacy-boot"},
      {gEfiEventDxeDispatchGuid, "dxe-dispatch"},
  };
  for (const Named& named : kNames) {
    if (named.guid == group) return named.name;
  }
  return {};
}

}  // namespace qx::host
