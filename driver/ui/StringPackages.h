// The driver's seven HII string package lists, generated at build time from
// driver/ui/strings/*.strings by tools/strgen.
//
// Each list NAME has:
//  - NAMEGuid, its package-list GUID;
//  - NAME, its StringPackageArray: a UINT32 ArrayLength (this field included)
//    followed by one UEFI string package per language, en-US first. Hand it to
//    RegisterStringPackages.
// VersionMismatchStrings, StartupDelayStrings and TpmWarningStrings are stored
// right behind their GUID: NAMEGuid is then the 16 bytes in front of NAME.
#pragma once

#include <uefi/Uefi.h>

// 1: TPM 1.2 physical-presence confirmation; ids 1..46, 14 languages.
extern const EFI_GUID &TpmPpStringsGuid;
extern const UINT8 *const TpmPpStrings;

// 2: version mismatch notice; ids 1..8, 15 languages.
extern const EFI_GUID &VersionMismatchStringsGuid;
extern const UINT8 *const VersionMismatchStrings;

// 3: startup delay banner; ids 1..2, 15 languages.
extern const EFI_GUID &StartupDelayStringsGuid;
extern const UINT8 *const StartupDelayStrings;

// 4: hot-key prompt; ids 1..12, 15 languages.
extern const EFI_GUID &HotKeyPromptStringsGuid;
extern const UINT8 *const HotKeyPromptStrings;

// 5: secure boot authorisation; ids 1..7, 15 languages.
extern const EFI_GUID &SecureBootAuthStringsGuid;
extern const UINT8 *const SecureBootAuthStrings;

// 6: "TPM Warning" dialog; ids 1..5, 15 languages.
extern const EFI_GUID &TpmWarningStringsGuid;
extern const UINT8 *const TpmWarningStrings;

// 7: TPM 2.0 physical-presence confirmation; ids 1..28, 14 languages.
extern const EFI_GUID &Tcg2PpStringsGuid;
extern const UINT8 *const Tcg2PpStrings;
