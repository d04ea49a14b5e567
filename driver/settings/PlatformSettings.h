// One set of accessors for the maker's settings: the variables its setup
// program and factory tools leave in the platform namespaces, and the dynamic
// settings read through EFI_PCD_PROTOCOL by token space and number (those
// read by token number alone are in driver/settings/DynamicSettings.h).
//
// Both kinds are outside input. A variable that is absent, cannot be read,
// has another size than its fixed one, or is too short for the byte asked
// for counts as absent; a missing setting protocol reads as FALSE / 0.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"
#include "driver/settings/DynamicSettings.h"

// Fixed sizes of the maker's variables that have one.
inline constexpr UINTN FactoryConfigFlagsSize = 26;
inline constexpr UINTN FactoryConfigSize = 500;
inline constexpr UINTN TpmPolicySize = 1;
inline constexpr UINTN PlatformSupportSize = 39;
inline constexpr UINTN SmcInProgressSize = 1;
inline constexpr UINTN RunDiagsSize = 4;
inline constexpr UINTN TpmOptionsSize = 4;
inline constexpr UINTN SecurityMemFlagsSize = 11;

// Any size is accepted (only the byte offset must fit).
inline constexpr UINTN PlatformVariableAnySize = 0;

// Reads variable Name of VendorGuid whole into a new buffer.
//  - EFI_INVALID_PARAMETER: Name, VendorGuid or Value NULL;
//  - EFI_NOT_FOUND: absent, or any read error (the variable counts as absent);
//  - EFI_BAD_BUFFER_SIZE: RequiredSize is not PlatformVariableAnySize and the
//    variable has another size; nothing is handed out;
//  - EFI_SUCCESS: *Value holds the data, *Size (when given) its size.
// *Value is NULL on every failure. Caller frees *Value with FreePool.
BDS_NODISCARD EFI_STATUS ReadPlatformVariable(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN RequiredSize,
                                              VOID **Value, UINTN *Size);

// Byte Offset of variable Name (read whole, as ReadPlatformVariable with
// RequiredSize). TRUE with *Value set when the variable counts as present
// and holds that byte; FALSE with *Value 0 otherwise.
BOOLEAN ReadPlatformVariableByte(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN RequiredSize, UINTN Offset,
                                 UINT8 *Value);

// TRUE when byte Offset of variable Name is present (as above) and non-zero.
BOOLEAN IsPlatformVariableByteSet(const CHAR16 *Name, const EFI_GUID *VendorGuid, UINTN RequiredSize, UINTN Offset);

// TRUE when variable Name exists, whatever its size and value.
BOOLEAN PlatformVariableExists(const CHAR16 *Name, const EFI_GUID *VendorGuid);

// Token spaces of the dynamic settings read by token space and number.
inline constexpr EFI_GUID PlatformResetTokenSpaceGuid = {
    0x63826333, 0xE603, 0x4B1C, {0x9E, 0xFA, 0x08, 0x18, 0x67, 0xC7, 0xE0, 0x17}};
inline constexpr EFI_GUID PlatformStateTokenSpaceGuid = {
    0xAE20B3FA, 0x9CB0, 0x4172, {0x95, 0x0C, 0x6B, 0x3A, 0x52, 0x68, 0x87, 0x61}};
inline constexpr EFI_GUID WakeStateTokenSpaceGuid = {
    0x9CB907C6, 0x2A7A, 0x47C0, {0xB2, 0x06, 0x1B, 0xEB, 0x1A, 0x0C, 0x6A, 0x98}};
inline constexpr EFI_GUID ConnectPolicyTokenSpaceGuid = {
    0xC0B8CF8C, 0x120A, 0x4BA4, {0xBD, 0x1E, 0xAF, 0x68, 0xC7, 0xA2, 0x44, 0x17}};
inline constexpr EFI_GUID RecoveryKeyTokenSpaceGuid = {
    0x4ECDE820, 0x892D, 0x4B17, {0x86, 0x09, 0x34, 0x5C, 0xD6, 0x1E, 0x06, 0xD2}};
inline constexpr EFI_GUID TpmWarningTokenSpaceGuid = {
    0x62609F19, 0x5016, 0x48C0, {0x8A, 0x95, 0x96, 0x77, 0x01, 0x45, 0xB1, 0xB0}};

// Tokens of those spaces (BOOLEAN unless stated).
inline constexpr UINTN PlatformResetAllowedToken = 2;                // PlatformResetTokenSpaceGuid
inline constexpr UINTN ColdResetRequiredToken = 0x40000002;          // PlatformStateTokenSpaceGuid
inline constexpr UINTN ColdResetAfterLockToken = 0x40000003;         // PlatformStateTokenSpaceGuid
inline constexpr UINTN DeferredResetRequestToken = 0x40000004;       // PlatformStateTokenSpaceGuid
inline constexpr UINTN EnterSetupRequestedToken = 0x40000006;        // PlatformStateTokenSpaceGuid
inline constexpr UINTN WokenByLanFlagToken = 0x20000022;             // WakeStateTokenSpaceGuid
inline constexpr UINTN ForceConnectAllToken = 1;                     // ConnectPolicyTokenSpaceGuid
inline constexpr UINTN FactoryRecoveryKeyEnabledToken = 0x2000002B;  // RecoveryKeyTokenSpaceGuid
inline constexpr UINTN TpmWarningFeatureTextToken = 3;               // TpmWarningTokenSpaceGuid, pointer to UCS-2 text

// Tokens read by number alone (PCD_PROTOCOL), beside those of the main sequence.
inline constexpr UINTN DeviceOptionFlagsToken = 0x1C6;  // UINT8
inline constexpr UINTN AccessCheckAtBootToken = 0x18C;
inline constexpr UINTN HotKeyPromptShownToken = 0x1D9;
inline constexpr UINTN AlternateLogoSelectedToken = 0x177;
inline constexpr UINTN BootLogoFileToken = 0x47;  // pointer to a 16-byte GUID

// PlatformResetAllowed: resets the system asks for are carried out only when
// this is TRUE.
BOOLEAN IsPlatformResetAllowed(VOID);
