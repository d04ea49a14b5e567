// Status codes: the progress checkpoints and error codes this driver reports,
// and the two routines every part of the driver reports them through.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Caller identifier of every status code this driver reports.
inline constexpr EFI_GUID BdsDriverGuid = {
    0x6D33944A, 0xEC75, 0x4855, {0xA5, 0x4D, 0x80, 0x9C, 0x75, 0x24, 0x1F, 0x6C}};

// Type of the two boot-option error codes.
inline constexpr EFI_STATUS_CODE_TYPE BdsMinorErrorCode = EFI_ERROR_CODE | EFI_ERROR_MINOR;

// Progress checkpoints of the main sequence, in the order they are reached.
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointEntry = 0xF0F070B0;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointHandoffDone = 0xF0F070B1;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointPlatformInitDone = 0xF0F070B2;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointConsolesStarted = 0xF0F070B3;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointHotKeysDone = 0xF0F070B4;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointFirmwareMenuRequested = 0xF0F070B5;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointFirmwareMenuReturned = 0xF0F070B6;
inline constexpr EFI_STATUS_CODE_VALUE BdsCheckpointBootCycle = 0xF0F070B9;

// Progress codes of driver connection and of booting an option.
inline constexpr EFI_STATUS_CODE_VALUE BdsBeginConnectingDrivers =
    0x03051005;  // EFI_SOFTWARE_DXE_BS_DRIVER | BEGIN_CONNECTING_DRIVERS
inline constexpr EFI_STATUS_CODE_VALUE BdsReadyToBootEvent =
    0x03051001;  // EFI_SOFTWARE_DXE_BS_DRIVER | READY_TO_BOOT_EVENT
inline constexpr EFI_STATUS_CODE_VALUE BdsOsLoaderLoad = 0x03058000;
inline constexpr EFI_STATUS_CODE_VALUE BdsOsLoaderStart = 0x03058001;

// Error codes (type BdsMinorErrorCode for the two boot-option codes,
// EFI_ERROR_CODE for the failed variable write).
inline constexpr EFI_STATUS_CODE_VALUE BdsBootOptionLoadError = 0x03051002;  // ... | BOOT_OPTION_LOAD_ERROR
inline constexpr EFI_STATUS_CODE_VALUE BdsBootOptionFailed = 0x03051003;     // ... | BOOT_OPTION_FAILED
inline constexpr EFI_STATUS_CODE_VALUE BdsVariableWriteFailed = 0x03058002;

// Type of the extended data of BdsVariableWriteFailed (a SetVariableFailureRecord).
inline constexpr EFI_GUID SetVariableFailureDataGuid = {
    0xF6EE6DBB, 0xD67F, 0x4EA0, {0x8B, 0x96, 0x6A, 0x71, 0xB1, 0x9D, 0x84, 0xAD}};

// Header size of the extended data of a reported code, and the most record
// bytes that still travel in the on-stack buffer of ReportStatusWithData.
inline constexpr UINTN StatusCodeDataHeaderSize = 20;
inline constexpr UINTN StatusCodeStackBufferSize = 512;
inline constexpr UINTN StatusCodeMaxStackRecordSize = StatusCodeStackBufferSize - StatusCodeDataHeaderSize;

// Reports one status code with instance 0 and caller BdsDriverGuid through
// EFI_STATUS_CODE_RUNTIME_PROTOCOL, which is located on first use and kept.
//  - EFI_UNSUPPORTED: the low byte of Type is neither EFI_PROGRESS_CODE nor
//    EFI_ERROR_CODE (debug codes are never sent), or the protocol cannot be
//    located (the next call tries again);
//  - otherwise the ReportStatusCode status.
BDS_NODISCARD EFI_STATUS ReportStatus(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value,
                                      EFI_STATUS_CODE_DATA *Data);

// Reports EFI_ERROR_CODE BdsVariableWriteFailed with RecordSize bytes of
// Record behind an EFI_STATUS_CODE_DATA header of type
// SetVariableFailureDataGuid (Size truncated to 16 bits). A record of up to
// StatusCodeMaxStackRecordSize bytes travels in a stack buffer; a larger one
// in pool memory:
//  - EFI_INVALID_PARAMETER: Record is NULL with a non-zero RecordSize;
//  - EFI_UNSUPPORTED: the boot services or their pool entries are missing;
//  - EFI_OUT_OF_RESOURCES: the caller runs above TPL_NOTIFY, the size
//    overflows, or the pool is exhausted;
//  - otherwise the ReportStatus status.
BDS_NODISCARD EFI_STATUS ReportStatusWithData(const VOID *Record, UINTN RecordSize);
