/*
 * Builds the DXE services table from EFIAPI functions, of which Dispatch is the one with work
 * behind it. Its thunk enters the running Firmware and calls dispatch on that firmware's
 * DxeServicesTable, which runs the dispatcher set there and refuses nested calls. The other
 * functions answer with a fixed status and touch none of their arguments.
 */
#include "host/core/DxeServicesTable.h"

#include "host/core/Firmware.h"
#include "host/core/ServiceTableHeader.h"

namespace qx::host {
namespace {

EFI_STATUS EFIAPI addMemorySpace(EFI_GCD_MEMORY_TYPE, EFI_PHYSICAL_ADDRESS, UINT64, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI allocateMemorySpace(EFI_GCD_ALLOCATE_TYPE, EFI_GCD_MEMORY_TYPE, UINTN, UINT64, EFI_PHYSICAL_ADDRESS*,
                                      EFI_HANDLE, EFI_HANDLE) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI freeMemorySpace(EFI_PHYSICAL_ADDRESS, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI removeMemorySpace(EFI_PHYSICAL_ADDRESS, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI getMemorySpaceDescriptor(EFI_PHYSICAL_ADDRESS, EFI_GCD_MEMORY_SPACE_DESCRIPTOR*) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI setMemorySpaceAttributes(EFI_PHYSICAL_ADDRESS, UINT64, UINT64) { return EFI_UNSUPPORTED; }
// Neither the count nor the map pointer is written, so a caller has no map to read or free after
// this status.
EFI_STATUS EFIAPI getMemorySpaceMap(UINTN*, EFI_GCD_MEMORY_SPACE_DESCRIPTOR**) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI addIoSpace(EFI_GCD_IO_TYPE, EFI_PHYSICAL_ADDRESS, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI allocateIoSpace(EFI_GCD_ALLOCATE_TYPE, EFI_GCD_IO_TYPE, UINTN, UINT64, EFI_PHYSICAL_ADDRESS*,
                                  EFI_HANDLE, EFI_HANDLE) {
  return EFI_UNSUPPORTED;
}
EFI_STATUS EFIAPI freeIoSpace(EFI_PHYSICAL_ADDRESS, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI removeIoSpace(EFI_PHYSICAL_ADDRESS, UINT64) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI getIoSpaceDescriptor(EFI_PHYSICAL_ADDRESS, EFI_GCD_IO_SPACE_DESCRIPTOR*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI getIoSpaceMap(UINTN*, EFI_GCD_IO_SPACE_DESCRIPTOR**) { return EFI_UNSUPPORTED; }

EFI_STATUS EFIAPI dispatchThunk() {
  // The table's function pointer carries no context argument, so the object to call is reached
  // through the firmware being entered.
  Firmware& firmware = Firmware::enter();
  return firmware.dxeServices().dispatch();
}

// No driver waits in the dispatcher's queues for a schedule or trust request.
EFI_STATUS EFIAPI schedule(EFI_HANDLE, const EFI_GUID*) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI trust(EFI_HANDLE, const EFI_GUID*) { return EFI_NOT_FOUND; }
EFI_STATUS EFIAPI processFirmwareVolume(const VOID*, UINTN, EFI_HANDLE*) { return EFI_UNSUPPORTED; }
EFI_STATUS EFIAPI setMemorySpaceCapabilities(EFI_PHYSICAL_ADDRESS, UINT64, UINT64) { return EFI_UNSUPPORTED; }

}  // namespace

DxeServicesTable::DxeServicesTable() {
  startTable(table_, DXE_SERVICES_SIGNATURE, DXE_SERVICES_REVISION);
  table_.AddMemorySpace = addMemorySpace;
  table_.AllocateMemorySpace = allocateMemorySpace;
  table_.FreeMemorySpace = freeMemorySpace;
  table_.RemoveMemorySpace = removeMemorySpace;
  table_.GetMemorySpaceDescriptor = getMemorySpaceDescriptor;
  table_.SetMemorySpaceAttributes = setMemorySpaceAttributes;
  table_.GetMemorySpaceMap = getMemorySpaceMap;
  table_.AddIoSpace = addIoSpace;
  table_.AllocateIoSpace = allocateIoSpace;
  table_.FreeIoSpace = freeIoSpace;
  table_.RemoveIoSpace = removeIoSpace;
  table_.GetIoSpaceDescriptor = getIoSpaceDescriptor;
  table_.GetIoSpaceMap = getIoSpaceMap;
  table_.Dispatch = dispatchThunk;
  table_.Schedule = schedule;
  table_.Trust = trust;
  table_.ProcessFirmwareVolume = processFirmwareVolume;
  table_.SetMemorySpaceCapabilities = setMemorySpaceCapabilities;
  // A UEFI table header carries a CRC32 over the whole table, function pointers included, so the
  // members are set before this step.
  sealTable(table_);
}

EFI_STATUS DxeServicesTable::dispatch() {
  // A nested call returns here, before a Reset of its own exists, and so leaves the outer call's
  // flag set.
  if (dispatching_) return EFI_ALREADY_STARTED;
  if (!dispatcher_) return EFI_NOT_FOUND;
  dispatching_ = true;
  // The flag is cleared on each way out, also when the dispatcher throws. Left set, it would make
  // later calls answer EFI_ALREADY_STARTED.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{dispatching_};
  return dispatcher_();
}

}  // namespace qx::host
