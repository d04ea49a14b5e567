#include "driver/core/SmmHandoff.h"

#include "driver/core/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

EFI_STATUS LoadSmmHandoffData(VOID) {
  // Stage not built yet: the SMM request comes with SMM communication.
  return EFI_UNSUPPORTED;
}

static VOID EFIAPI LoadSmmHandoffDataAtEndOfDxe(EFI_EVENT Event, VOID *Context) { LoadSmmHandoffData(); }

VOID ScheduleSmmHandoffData(VOID) {
  VOID *Interface = NULL;
  if (!EFI_ERROR(gBS->LocateProtocol(&PlatformSmmReadyProtocolGuid, NULL, &Interface))) {
    LoadSmmHandoffData();
    return;
  }
  EFI_EVENT Event = NULL;
  gBS->CreateEventEx(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, LoadSmmHandoffDataAtEndOfDxe, NULL, &gEfiEndOfDxeEventGroupGuid,
                     &Event);
}
