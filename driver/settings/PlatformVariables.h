// The maker's variable namespaces and the names of the variables stored in
// them. Field layouts live with the code that reads each variable.
#pragma once

#include <uefi/Uefi.h>

// A variable is identified by its GUID and name together. Changing either makes values already
// stored under the old pair unreachable.
inline constexpr EFI_GUID PlatformSettingsVariableGuid = {
    0xFB3B9ECE, 0x4ABA, 0x4933, {0xB4, 0x9D, 0xB4, 0xD6, 0x7D, 0x89, 0x23, 0x51}};
inline constexpr EFI_GUID FactoryConfigVariableGuid = {
    0x20AB3EB1, 0x3C8F, 0x4A4C, {0xB8, 0x7E, 0x37, 0x24, 0x26, 0x06, 0x6D, 0x97}};
inline constexpr EFI_GUID DiagnosticsRequestVariableGuid = {
    0xF9DCFEC6, 0x9B68, 0x491A, {0xAC, 0xDF, 0x39, 0xDA, 0xB3, 0x4D, 0xA6, 0x55}};
inline constexpr EFI_GUID SecureBootSettingVariableGuid = {
    0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};
// UpdateChecks.cpp pairs this GUID with the literal name BiosUpdateCmdSts, which has no constant
// below.
inline constexpr EFI_GUID BiosUpdateStatusGuid = {
    0x3A3DE8BB, 0x6BC4, 0x48B4, {0xB1, 0x1A, 0x1B, 0xB8, 0xD8, 0x88, 0xA9, 0x54}};

// PlatformSettingsVariableGuid
inline constexpr CHAR16 QxDeviceOptionsName[] = u"QX_DeviceOptions";
inline constexpr CHAR16 QxBootOptionsName[] = u"QX_BootOptions";
inline constexpr CHAR16 QxUefiBootOrderName[] = u"QX_UefiBootOrder";
inline constexpr CHAR16 QxLegacyBootOrderName[] = u"QX_LegacyBootOrder";
inline constexpr CHAR16 QxSecurityOptionsName[] = u"QX_SecurityOptions";
// Spelling and case are part of the key: this name has no underscore after its prefix, while
// QX_TAGS does.
inline constexpr CHAR16 QxCprName[] = u"QxCpr";
inline constexpr CHAR16 QxTagsName[] = u"QX_TAGS";
// PlatformSettings.h gives this variable and the next four fixed sizes: 4, 11, 1, 39 and 1 bytes.
// A reader passing that size as RequiredSize treats another length as absent.
inline constexpr CHAR16 TpmOptionsName[] = u"TpmOptions";
inline constexpr CHAR16 SecurityMemFlagsName[] = u"SecurityMemFlags";
inline constexpr CHAR16 TpmPolicyName[] = u"TpmPolicy";
inline constexpr CHAR16 PlatformSupportName[] = u"PlatformSupport";
inline constexpr CHAR16 SmcInProgressName[] = u"SmcInProgress";
inline constexpr CHAR16 F11ColdResetName[] = u"F11ColdReset";
inline constexpr CHAR16 BootNextTempVariableName[] = u"BootNextTempVariable";

// FactoryConfigVariableGuid
inline constexpr CHAR16 FactoryConfigFlagsName[] = u"FactoryConfigFlags";
// Separate from FactoryConfigFlags despite the shared prefix: the fixed sizes are 500 bytes here
// and 26 there.
inline constexpr CHAR16 FactoryConfigName[] = u"FactoryConfig";

// DiagnosticsRequestVariableGuid, SecureBootSettingVariableGuid
inline constexpr CHAR16 RunDiagsName[] = u"RunDiags";
inline constexpr CHAR16 SecureBootEnableName[] = u"SecureBootEnable";
