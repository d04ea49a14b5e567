// Requests to the platform's SMM handlers through
// EFI_SMM_COMMUNICATION_PROTOCOL, in the two formats of
// include/qx/SmmCommunicationRegion.h. The result of Communicate itself is
// never looked at: only the status the handler writes into the request
// counts, and its preset value stands when no handler answers.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Communicate(This, Buffer, Size) with the protocol located on first use
// (kept for the boot), then SmmRegionReset. EFI_INVALID_PARAMETER for a NULL
// Size, the lookup failure when the protocol is missing, else EFI_SUCCESS.
BDS_NODISCARD EFI_STATUS SmmCommunicate(VOID *Buffer, UINTN *Size);

// Request A, function 4 of the platform-data handler. Data and DataSize are
// both NULL (no data), or Data holds *DataSize (non-zero) bytes that go to the
// handler in a region buffer. Returns the handler's status:
//  - EFI_SUCCESS: min(*DataSize, returned size) bytes of the answer copied to
//    Data, *DataSize = returned size;
//  - EFI_BUFFER_TOO_SMALL: nothing copied, *DataSize = returned size;
//  - another handler status (EFI_NOT_FOUND when nobody answered): returned
//    at once, *DataSize unchanged;
//  - EFI_INVALID_PARAMETER for a bad Data/DataSize pair, and the
//    SmmRegionAllocate error when no region holds the request or the data
//    (no region stays marked then).
// With no data the status field alone is returned.
BDS_NODISCARD EFI_STATUS SmmRequestPlatformData(VOID *Data, UINTN *DataSize);

// Request B, function 3 of the record service, for the record RecordGuid.
// Data (a buffer in an SMM region) and DataSize follow the rule of request A.
// EFI_NOT_STARTED when EFI_SMM_COMMUNICATION_PROTOCOL is missing. Otherwise
// sets *DataSize (when given) from the answer's size field and returns the
// answer's status field (all ones when no handler answered). The request
// lives in the first free region larger than 0x4F bytes (found once, kept for
// the boot) or, when there is none, on the stack.
BDS_NODISCARD EFI_STATUS SmmRequestRecord(const EFI_GUID *RecordGuid, VOID *Data, UINTN *DataSize);

// Forgets the located protocol and the request-B buffer (for the image
// entry point of a new power-on).
VOID ResetSmmCommunication(VOID);
