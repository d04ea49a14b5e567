// Dynamic platform settings read by token number through PCD_PROTOCOL (the
// settings of the main sequence and of booting an option), and the two TPM
// interface settings read and written through EFI_PCD_PROTOCOL. The
// protocols are looked up at each use; without them a read yields 0 / FALSE
// / NULL and a write EFI_NOT_FOUND.
#pragma once

#include <uefi/Protocol/Pcd.h>
#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Token numbers of the platform's setting database.
inline constexpr UINTN PlatformFirmwareVendorToken = 0x156;    // pointer to a UCS-2 string
inline constexpr UINTN PlatformFirmwareRevisionToken = 0x1F1;  // UINT32
inline constexpr UINTN HardwareErrorRecordLevelToken = 0x159;  // UINT16
inline constexpr UINTN PlatformBootTimeoutToken = 0x160;       // UINT16; 0xFFFF = leave Timeout alone
inline constexpr UINTN ConInConnectOnDemandToken = 0x1B3;      // BOOLEAN
inline constexpr UINTN MemoryTypeInfoFeedbackToken = 0x1A0;    // BOOLEAN
inline constexpr UINTN BootModeSwitchEnableToken = 0x213;      // BOOLEAN
inline constexpr UINTN UsbHostsConnectedToken = 0x170;         // BOOLEAN, written
inline constexpr UINTN UsbDeferredConnectToken = 0x1FA;        // BOOLEAN

// TRUE when PCD_PROTOCOL is present, so that a 0 read is a real value.
BOOLEAN HasPlatformSettings(VOID);

BOOLEAN GetPlatformSettingBool(UINTN Token);
UINT8 GetPlatformSetting8(UINTN Token);
UINT16 GetPlatformSetting16(UINTN Token);
UINT32 GetPlatformSetting32(UINTN Token);

// The setting's buffer (owned by the setting database; not to be freed), and
// in *Size (when given) the buffer's size in bytes; NULL with size 0 when
// the setting is absent.
VOID *GetPlatformSettingPtr(UINTN Token, UINTN *Size);

// EFI_NOT_FOUND without PCD_PROTOCOL, otherwise the SetBool status.
BDS_NODISCARD EFI_STATUS SetPlatformSettingBool(UINTN Token, BOOLEAN Value);
// Copies Size bytes of Buffer into the pointer setting (SetPtr);
// EFI_NOT_FOUND without PCD_PROTOCOL, otherwise the SetPtr status.
BDS_NODISCARD EFI_STATUS SetPlatformSettingPtr(UINTN Token, UINTN Size, const VOID *Buffer);
// EFI_NOT_FOUND without PCD_PROTOCOL, otherwise the Set8 status.
BDS_NODISCARD EFI_STATUS SetPlatformSetting8(UINTN Token, UINT8 Value);

// Token space of the TPM interface settings (EFI_PCD_PROTOCOL).
inline constexpr EFI_GUID TpmSettingsTokenSpaceGuid = {
    0x0D3FB176, 0x9569, 0x4D51, {0xA3, 0xEF, 0x7D, 0x61, 0xC6, 0x4F, 0xEA, 0xBA}};

// Reads a UINT8 setting of TokenSpace; FALSE without EFI_PCD_PROTOCOL.
BOOLEAN GetTokenSpaceSetting8(const EFI_GUID *TokenSpace, UINTN Token, UINT8 *Value);

// EFI_NOT_FOUND without EFI_PCD_PROTOCOL, otherwise the Set8 status.
BDS_NODISCARD EFI_STATUS SetTokenSpaceSetting8(const EFI_GUID *TokenSpace, UINTN Token, UINT8 Value);

// GetPtr of EFI_PCD_PROTOCOL: the setting's buffer (owned by the setting
// database; not to be freed) and in *Size (when given) its size; NULL with
// size 0 without the protocol or the setting.
VOID *GetTokenSpaceSettingPtr(const EFI_GUID *TokenSpace, UINTN Token, UINTN *Size);

// GetBool of EFI_PCD_PROTOCOL; FALSE without the protocol.
BOOLEAN GetTokenSpaceSettingBool(const EFI_GUID *TokenSpace, UINTN Token);

// SetBool of EFI_PCD_PROTOCOL; EFI_NOT_FOUND without the protocol.
BDS_NODISCARD EFI_STATUS SetTokenSpaceSettingBool(const EFI_GUID *TokenSpace, UINTN Token, BOOLEAN Value);
