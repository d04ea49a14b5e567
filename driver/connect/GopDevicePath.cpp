/*
 * Walks down from a controller handle through the firmware's records of who opened its protocols,
 * gathering the device paths of display children into one multi-instance path. GetGopDevicePath
 * starts CollectGopPaths at depth 0, and that calls itself for children whose path ends in a
 * Controller node. Each level's list is copied into its parent's by AppendInstances and then
 * freed. Nothing gets connected on the way, so drivers must already have produced the outputs.
 */
#include "driver/connect/GopDevicePath.h"

#include <uefi/Protocol/GraphicsOutput.h>

#include "driver/devicepath/DevicePathInstance.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"

// Display controllers behind display controllers: a real tree is a few
// levels deep; a deeper one is a loop in the open-protocol information.
static constexpr UINTN MaxControllerDepth = 8;

// The last node before the end of Path, or NULL for an empty path.
static const EFI_DEVICE_PATH_PROTOCOL *LastNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  const EFI_DEVICE_PATH_PROTOCOL *Last = NULL;
  for (const EFI_DEVICE_PATH_PROTOCOL *Node = Path; !IsDevicePathEnd(Node); Node = NextDevicePathNode(Node)) {
    Last = Node;
  }
  return Last;
}

// Appends Instance (a single or multi-instance path) to *Result.
static VOID AppendInstances(EFI_DEVICE_PATH_PROTOCOL **Result, const EFI_DEVICE_PATH_PROTOCOL *Instance) {
  EFI_DEVICE_PATH_PROTOCOL *Grown = AppendDevicePathInstance(*Result, Instance);
  if (Grown == NULL) {
    return;  // out of memory: the outputs found so far stay
  }
  // The old list is freed only once the grown copy exists; for the first output it is still NULL.
  FreePool(*Result);
  *Result = Grown;
}

static EFI_DEVICE_PATH_PROTOCOL *CollectGopPaths(EFI_HANDLE Controller, UINTN Depth) {
  // Depths 0 to 8 are searched; a call at depth 9 returns NULL, which the caller takes as no
  // outputs, so a loop ends here.
  if (Depth > MaxControllerDepth) {
    return NULL;
  }
  EFI_GUID **Protocols = NULL;
  UINTN ProtocolCount = 0;
  if (EFI_ERROR(gBS->ProtocolsPerHandle(Controller, &Protocols, &ProtocolCount))) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Result = NULL;
  for (UINTN Protocol = 0; Protocol < ProtocolCount; Protocol++) {
    EFI_OPEN_PROTOCOL_INFORMATION_ENTRY *Entries = NULL;
    UINTN EntryCount = 0;
    if (EFI_ERROR(gBS->OpenProtocolInformation(Controller, Protocols[Protocol], &Entries, &EntryCount))) {
      continue;
    }
    for (UINTN Entry = 0; Entry < EntryCount; Entry++) {
      // Other entries record opens by drivers or plain lookups; only with this attribute does
      // ControllerHandle name a child.
      if ((Entries[Entry].Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0) {
        continue;
      }
      EFI_HANDLE Child = Entries[Entry].ControllerHandle;
      EFI_DEVICE_PATH_PROTOCOL *ChildPath = NULL;
      // A GET_PROTOCOL open needs no matching close, and ChildPath still belongs to the child, so
      // it is not freed.
      if (EFI_ERROR(gBS->OpenProtocol(Child, const_cast<EFI_GUID *>(&gEfiDevicePathProtocolGuid),
                                      reinterpret_cast<VOID **>(&ChildPath), gImageHandle, NULL,
                                      EFI_OPEN_PROTOCOL_GET_PROTOCOL)) ||
          ChildPath == NULL) {
        continue;
      }
      const EFI_DEVICE_PATH_PROTOCOL *Last = LastNode(ChildPath);
      if (Last == NULL) {
        continue;
      }
      if (IsDevicePathNodeType(Last, ACPI_DEVICE_PATH, ACPI_ADR_DP) &&
          HandleHasProtocol(Child, &gEfiGraphicsOutputProtocolGuid)) {
        AppendInstances(&Result, ChildPath);
      } else if (IsDevicePathNodeType(Last, HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP)) {
        EFI_DEVICE_PATH_PROTOCOL *Grandchildren = CollectGopPaths(Child, Depth + 1);
        if (Grandchildren != NULL) {
          AppendInstances(&Result, Grandchildren);
          FreePool(Grandchildren);
        }
      }
    }
    FreePool(Entries);
  }
  FreePool(Protocols);
  return Result;
}

EFI_DEVICE_PATH_PROTOCOL *GetGopDevicePath(EFI_HANDLE Controller) { return CollectGopPaths(Controller, 0); }
