// The platform's TPM SMM handler: the request record through which the
// firmware has the TPM 2.0 switched off or cleared.
//
// Communication buffer: the handler GUID (16 bytes), UINT64 message length
// TpmSmmRecordSize, then the record. Record (little-endian): UINT32
// Function, UINT32 zero, UINT64 Status (the caller presets EFI_NOT_FOUND;
// the handler writes its result), UINT64 DataSize, UINT64 DataAddress.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gTpmSmmHandlerGuid = {0xA9878BEC, 0x41E6, 0x45FE, {0x81, 0x48, 0x2F, 0x68, 0xC0, 0xF7, 0xF8, 0x86}};

inline constexpr UINTN TpmSmmRecordSize = 32;
inline constexpr UINTN TpmSmmRecordFunctionOffset = 0;
inline constexpr UINTN TpmSmmRecordStatusOffset = 8;
inline constexpr UINTN TpmSmmRecordDataSizeOffset = 16;
inline constexpr UINTN TpmSmmRecordDataAddressOffset = 24;
inline constexpr UINTN TpmSmmHeaderSize = 24;
inline constexpr UINTN TpmSmmBufferSize = TpmSmmHeaderSize + TpmSmmRecordSize;
static_assert(TpmSmmBufferSize == 56, "TPM SMM communication buffer layout");

inline constexpr UINT32 TpmSmmFunctionSwitchOff = 3;
inline constexpr UINT32 TpmSmmFunctionClear = 4;
