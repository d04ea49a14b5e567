// SmmHandoffData: the platform record fetched from SMM once per boot, handed
// to firmware applications and to the platform's boot-event report.
#pragma once

#include <qx/PlatformSmmReady.h>
#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Size of the platform record the SMM handler answers with; its first
// SmmHandoffDataSize bytes become SmmHandoffData.
inline constexpr UINTN SmmPlatformRecordSize = 0x27;

// Asks the platform-data SMM handler for its record and releases the SMM
// region buffers. On success with exactly SmmPlatformRecordSize bytes
// returned, copies the first SmmHandoffDataSize bytes into gSmmHandoffData.
//  - EFI_BAD_BUFFER_SIZE: the handler returned another size; SmmHandoffData
//    is unchanged;
//  - EFI_OUT_OF_RESOURCES: no buffer for the answer;
//  - otherwise the status of the request.
BDS_NODISCARD EFI_STATUS LoadSmmHandoffData(VOID);

// Fetches SmmHandoffData now when PlatformSmmReadyProtocolGuid is installed;
// otherwise at end of DXE, from a notify function of
// gEfiEndOfDxeEventGroupGuid (the event lives for the rest of the boot);
// now after all when that event cannot be created.
VOID ScheduleSmmHandoffData(VOID);
