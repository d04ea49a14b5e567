// TPM 1.2 commands sent through EFI_TCG_PROTOCOL PassThroughToTpm, and the
// checks on what the TPM answers. Every multi-byte field of a TPM 1.2 block
// is big-endian.
//
// A response is outside data: it is used only when its header is whole, its
// tag is TPM_TAG_RSP_COMMAND and its paramSize lies between the header size
// and the size of the buffer it was written to.
#pragma once

#include <uefi/Protocol/Tcg.h>
#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

inline constexpr UINT16 Tpm12TagRequest = 0x00C1;   // TPM_TAG_RQU_COMMAND
inline constexpr UINT16 Tpm12TagResponse = 0x00C4;  // TPM_TAG_RSP_COMMAND
inline constexpr UINTN Tpm12HeaderSize = 10;

inline constexpr UINT32 TpmOrdGetCapability = 0x00000065;
inline constexpr UINT32 TscOrdPhysicalPresence = 0x4000000A;
inline constexpr UINT32 TpmOrdPhysicalEnable = 0x0000006F;
inline constexpr UINT32 TpmOrdPhysicalDisable = 0x00000070;
inline constexpr UINT32 TpmOrdPhysicalSetDeactivated = 0x00000072;
inline constexpr UINT32 TpmOrdSetOwnerInstall = 0x00000071;
inline constexpr UINT32 TpmOrdForceClear = 0x0000005D;
inline constexpr UINT32 TpmOrdSetCapability = 0x0000003F;

// TSC_PhysicalPresence values.
inline constexpr UINT16 TpmPhysicalPresenceCmdEnable = 0x0020;
inline constexpr UINT16 TpmPhysicalPresencePresent = 0x0008;
inline constexpr UINT16 TpmPhysicalPresenceNotPresentLock = 0x0014;

inline constexpr UINT32 TpmDisabledReturnCode = 7;  // TPM_DISABLED
// The result of a command that could not be sent or was answered with a
// malformed response.
inline constexpr UINT32 Tpm12CommandFailed = 0xFFFFFFF1;

// The return code of a response of ResponseSize buffer bytes; FALSE when the
// response is malformed (see above).
BOOLEAN ReadTpm12ReturnCode(const UINT8 *Response, UINTN ResponseSize, UINT32 *ReturnCode);

// Sends the header and DataSize bytes of Data for Ordinal and returns the
// TPM's return code, or Tpm12CommandFailed when the block cannot be
// allocated, PassThroughToTpm fails or the 10-byte response is malformed.
UINT32 SendTpm12Command(EFI_TCG_PROTOCOL *Tcg, UINT32 Ordinal, UINTN DataSize, const UINT8 *Data);

// TSC_PhysicalPresence(Value): EFI_SECURITY_VIOLATION when the TPM answers
// with an error, EFI_DEVICE_ERROR for a malformed response, else the
// PassThroughToTpm status.
BDS_NODISCARD EFI_STATUS SendTscPhysicalPresence(EFI_TCG_PROTOCOL *Tcg, UINT16 Value);

// TPM_GetCapability of the permanent flags. Any output may be NULL; they are
// written only on EFI_SUCCESS. EnabledActiveOwned is TRUE when disable,
// deactivated and readPubek are all 0. Returns the PassThroughToTpm error,
// or EFI_DEVICE_ERROR when the answer is malformed or too short to hold the
// flags (an error answer holds none).
BDS_NODISCARD EFI_STATUS GetPermanentFlags(EFI_TCG_PROTOCOL *Tcg, BOOLEAN *LifetimeLock, BOOLEAN *CmdEnable,
                                           BOOLEAN *Disable, BOOLEAN *EnabledActiveOwned);
