// Variable writes whose failure is reported as a status code: the record
// that travels with the code, and the two writers that build it.
#pragma once

#include <stddef.h>

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Fixed part of the extended data of a failed variable write; the variable
// name (UCS-2 with its NUL, NameSize bytes) and the data the write tried to
// store (DataSize bytes) follow it directly.
struct SetVariableFailureRecord {
  EFI_GUID VendorGuid;
  UINT64 NameSize;
  UINT64 DataSize;
  UINT64 SetStatus;
  UINT32 Attributes;
  UINT32 Reserved;
};
static_assert(sizeof(SetVariableFailureRecord) == 48, "SetVariableFailureRecord layout");
static_assert(offsetof(SetVariableFailureRecord, NameSize) == 16, "SetVariableFailureRecord layout");
static_assert(offsetof(SetVariableFailureRecord, DataSize) == 24, "SetVariableFailureRecord layout");
static_assert(offsetof(SetVariableFailureRecord, SetStatus) == 32, "SetVariableFailureRecord layout");
static_assert(offsetof(SetVariableFailureRecord, Attributes) == 40, "SetVariableFailureRecord layout");
static_assert(offsetof(SetVariableFailureRecord, Reserved) == 44, "SetVariableFailureRecord layout");

// Attributes of the global variables written with
// SetGlobalVariableAndReportOnError: non-volatile, boot-service and runtime
// access.
inline constexpr UINT32 GlobalVariableAttributes =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Calls SetVariable with exactly these arguments and returns its status in
// every case. When that status is an error, the failure is reported as
// EFI_ERROR_CODE BdsVariableWriteFailed with a SetVariableFailureRecord
// (NameSize = 2 x characters + 2) followed by the name and the data; when
// the record cannot be allocated the report is skipped.
BDS_NODISCARD EFI_STATUS SetVariableAndReportOnError(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINT32 Attributes,
                                                     UINTN DataSize, const VOID *Data);

// SetVariableAndReportOnError in EFI_GLOBAL_VARIABLE with
// GlobalVariableAttributes.
BDS_NODISCARD EFI_STATUS SetGlobalVariableAndReportOnError(const CHAR16 *Name, UINTN DataSize, const VOID *Data);
