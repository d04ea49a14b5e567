// Reading a whole variable whose size is not known beforehand. Both helpers
// ask GetVariable for the size first, then read into a pool buffer of exactly
// that size. Neither returns the attributes; callers that need them, or only
// probe for existence, call GetVariable directly.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Reads variable Name of VendorGuid into a new buffer.
// *Value is set to NULL and *Size (when Size is given) to 0 first; then:
//  - EFI_INVALID_PARAMETER when Name, VendorGuid or Value is NULL, or the
//    runtime services are not available;
//  - any result of the size query other than EFI_BUFFER_TOO_SMALL, unchanged
//    (EFI_NOT_FOUND for an absent variable), with *Value NULL;
//  - EFI_OUT_OF_RESOURCES when the buffer cannot be allocated, *Value NULL;
//  - otherwise the status of the second read: on success *Value holds the
//    data and *Size the size that read reported; on failure the buffer is
//    freed and *Value is NULL again.
// Caller frees *Value with FreePool.
BDS_NODISCARD EFI_STATUS ReadVariable(const CHAR16 *Name, const EFI_GUID *VendorGuid, VOID **Value, UINTN *Size);

// The same two-step read, returning the new buffer, or NULL when the variable
// is absent, cannot be read or no buffer can be allocated (callers treat NULL
// as an absent variable). *Size receives the variable's size on success and 0
// otherwise; a NULL Size yields NULL. Caller frees the buffer with FreePool.
VOID *GetVariableAndSize(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN *Size);
