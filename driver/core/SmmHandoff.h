// SmmHandoffData: the platform record fetched from SMM once per boot, handed
// to firmware applications and to the platform's boot-event report.
#pragma once

#include <uefi/Uefi.h>

// Presence of this protocol means the SMM handlers can be asked right away.
inline constexpr EFI_GUID PlatformSmmReadyProtocolGuid = {0x063DE372, 0xCE7E, 0x476F, {0xB5, 0x5D, 0x30, 0x22, 0x2D, 0x60, 0x66, 0x20}};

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
EFI_STATUS LoadSmmHandoffData(VOID);

// Fetches SmmHandoffData now when PlatformSmmReadyProtocolGuid is installed;
// otherwise at end of DXE, from a notify function of
// gEfiEndOfDxeEventGroupGuid (the event lives for the rest of the boot).
VOID ScheduleSmmHandoffData(VOID);
