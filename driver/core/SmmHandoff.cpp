#include "driver/core/SmmHandoff.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/ui/SmmCommunication.h"
#include "driver/ui/SmmRegion.h"

EFI_STATUS LoadSmmHandoffData(VOID) {
  UINT8 *Record = static_cast<UINT8 *>(AllocateZeroPool(SmmPlatformRecordSize));
  if (Record == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  UINTN Size = SmmPlatformRecordSize;
  EFI_STATUS Status = SmmRequestPlatformData(Record, &Size);
  // The answer is not left behind in the firmware's regions.
  SmmRegionRelease();
  if (!EFI_ERROR(Status)) {
    if (Size == SmmPlatformRecordSize) {
      CopyMem(gSmmHandoffData, Record, SmmHandoffDataSize);
    } else {
      Status = EFI_BAD_BUFFER_SIZE;
    }
  }
  FreePool(Record);
  return Status;
}

static VOID EFIAPI LoadSmmHandoffDataAtEndOfDxe(EFI_EVENT Event, VOID *Context) {
  // A failed fetch leaves SmmHandoffData zero, as when there is no handler.
  (VOID) LoadSmmHandoffData();
}

VOID ScheduleSmmHandoffData(VOID) {
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&PlatformSmmReadyProtocolGuid, NULL, &Interface))) {
    (VOID) LoadSmmHandoffData();  // as above
    return;
  }
  EFI_EVENT Event = NULL;
  if (EFI_ERROR(gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LoadSmmHandoffDataAtEndOfDxe, NULL,
                                   &gEfiEndOfDxeEventGroupGuid, &Event))) {
    // Without the event nothing would ever fetch the data: try now, which
    // at worst leaves it zero, as a handler that is not ready would.
    (VOID) LoadSmmHandoffData();
  }
}
