// The physical-presence variables through which an operating system asks for
// TPM configuration changes and reads their outcome, and the settings that
// say which TPM the platform runs.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// --- TPM 1.2: PhysicalPresence and PhysicalPresenceFlags ------------------------
inline constexpr EFI_GUID PhysicalPresenceVariableGuid = {
    0x0F6499B1, 0xE9AD, 0x493D, {0xB9, 0xC2, 0x2F, 0x90, 0x81, 0x5C, 0x6C, 0xBC}};
inline constexpr CHAR16 PhysicalPresenceName[] = u"PhysicalPresence";
inline constexpr CHAR16 PhysicalPresenceFlagsName[] = u"PhysicalPresenceFlags";

// PhysicalPresence, 8 bytes: request, last request, 2 reserved, UINT32 response.
inline constexpr UINTN PhysicalPresenceSize = 8;
inline constexpr UINTN PpRequestOffset = 0;
inline constexpr UINTN LastPpRequestOffset = 1;
inline constexpr UINTN PpResponseOffset = 4;

// PhysicalPresenceFlags, 2 bytes.
inline constexpr UINTN PhysicalPresenceFlagsSize = 2;
inline constexpr UINT8 PpFlagNoPpiProvision = 0x01;    // byte 0
inline constexpr UINT8 PpFlagNoPpiClear = 0x02;        // byte 0
inline constexpr UINT8 PpFlagNoPpiMaintenance = 0x04;  // byte 0
inline constexpr UINT8 PpFlagResetTrack = 0x08;        // byte 0
inline constexpr UINT8 PpFlagSettingRequest = 0x01;    // byte 1
// What the flags are created as when they cannot be read.
inline constexpr UINT8 PpFlagsDefault[PhysicalPresenceFlagsSize] = {PpFlagNoPpiProvision, 0x00};

// --- TPM 2.0: Tcg2PhysicalPresence and Tcg2PhysicalPresenceFlags --------------------
inline constexpr EFI_GUID Tcg2PhysicalPresenceVariableGuid = {
    0xAEB9C5C1, 0x94F1, 0x4D02, {0xBF, 0xD9, 0x46, 0x02, 0xDB, 0x2D, 0x3C, 0x54}};
inline constexpr CHAR16 Tcg2PhysicalPresenceName[] = u"Tcg2PhysicalPresence";
inline constexpr CHAR16 Tcg2PhysicalPresenceFlagsName[] = u"Tcg2PhysicalPresenceFlags";

// Tcg2PhysicalPresence, 16 bytes.
inline constexpr UINTN Tcg2PhysicalPresenceSize = 16;
inline constexpr UINTN Tcg2PpRequestOffset = 0;
inline constexpr UINTN Tcg2PpRequestParameterOffset = 4;  // UINT32
inline constexpr UINTN Tcg2LastPpRequestOffset = 8;
inline constexpr UINTN Tcg2PpResponseOffset = 12;  // UINT32

// Tcg2PhysicalPresenceFlags, a UINT32.
inline constexpr UINTN Tcg2PhysicalPresenceFlagsSize = 4;
inline constexpr UINT32 Tcg2FlagsDefault = 0x000700E2;
inline constexpr UINT32 Tcg2FlagPpRequiredForClear = 0x00000002;
inline constexpr UINT32 Tcg2FlagKeepPending = 0x00000008;
inline constexpr UINT32 Tcg2FlagSettingRequest = 0x80000000;

// --- PPResponse values -------------------------------------------------------------
inline constexpr UINT32 PpResponseSuccess = 0;
inline constexpr UINT32 PpResponseUserAbort = 0xFFFFFFF0;
inline constexpr UINT32 PpResponseFailure = 0xFFFFFFF1;

// --- which TPM the platform runs ----------------------------------------------------
// TpmInstanceGuid: token 0x1000F of TpmSettingsTokenSpaceGuid, a pointer to a GUID.
inline constexpr UINTN TpmInstanceGuidToken = 0x1000F;
inline constexpr EFI_GUID Tpm12InstanceGuid = {
    0x8B01E5B6, 0x4F19, 0x46E8, {0xAB, 0x93, 0x1C, 0x53, 0x67, 0x1B, 0x90, 0xCC}};
inline constexpr EFI_GUID Tpm20DtpmInstanceGuid = {
    0x286BF25A, 0xC2C3, 0x408C, {0xB3, 0xB4, 0x25, 0xE6, 0x75, 0x8B, 0x73, 0x17}};

// Attributes the physical-presence variables and the maker's TPM setting
// bytes are written with: non-volatile, boot-service and runtime access.
inline constexpr UINT32 PhysicalPresenceAttributes = 0x7;
// SecurityMemFlags is kept for the boot only: boot-service and runtime access.
inline constexpr UINT32 VolatileSettingAttributes = 0x6;

// Reads variable Name of Guid into Buffer: EFI_SUCCESS only when it holds
// exactly Size bytes; otherwise an error (EFI_BAD_BUFFER_SIZE for another
// size) and Buffer may hold anything.
BDS_NODISCARD EFI_STATUS ReadFixedVariable(const CHAR16 *Name, const EFI_GUID *Guid, VOID *Buffer, UINTN Size);
// SetVariable of Size bytes with Attributes.
BDS_NODISCARD EFI_STATUS WriteFixedVariable(const CHAR16 *Name, const EFI_GUID *Guid, UINT32 Attributes,
                                            const VOID *Buffer, UINTN Size);

// TRUE when the TpmInstanceGuid setting holds exactly Instance.
BOOLEAN IsTpmInstance(const EFI_GUID *Instance);

// FactoryConfigFlags byte 23: the Chinese notice before a TPM is enabled
// (0 when the variable is missing or not 26 bytes).
BOOLEAN IsTpmEnableNoticeSet(VOID);
