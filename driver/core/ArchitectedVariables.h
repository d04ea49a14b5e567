// The UEFI architected variables the main sequence publishes and checks:
// what the firmware supports, the platform defaults for HwErrRecSupport and
// Timeout, the language variables, and BootOptionSupport.
#pragma once

#include <uefi/Uefi.h>

// The languages this firmware offers, as "PlatformLangCodes" holds them.
inline constexpr CHAR8 PlatformLanguageCodes[] =
    "en-US;da-DA;nl-BE;fi-FI;fr-FR;de-DE;it-IT;ja-JA;no-NO;pt-PT;zh-CN;es-ES;sv-SV;zh-TW;ru-RU";
static_assert(sizeof(PlatformLanguageCodes) == 90, "PlatformLangCodes is 90 bytes with its NUL");
inline constexpr CHAR8 DefaultPlatformLanguage[] = "en-US";

// OsIndicationsSupported: only booting to the firmware UI.
inline constexpr UINT64 SupportedOsIndications = 0x0000000000000001;

// BootOptionSupport: key options (up to 3 keys) and applications, or
// applications only when ConIn is connected on demand.
inline constexpr UINT32 BootOptionSupportWithKeys = 0x00000303;
inline constexpr UINT32 BootOptionSupportAppsOnly = 0x00000002;

// Before any boot work, in this order: OsIndicationsSupported; an
// OsIndications that is not 8 bytes, asks for anything besides booting to the
// firmware UI or is not stored with attributes 0x7 is deleted; HwErrRecSupport
// (unless HardwareErrorRecordLevel is 0) and Timeout (unless
// PlatformBootTimeout is 0xFFFF), both skipped without the setting protocol
// and not rewritten when they already hold the value; PlatformLangCodes
// (unless it already holds exactly the built-in list); PlatformLang.
VOID InitializeArchitectedVariables(VOID);

// After the hot-key stage: undoes a Timeout override left by an earlier boot
// (TimeoutBackup / TimeoutModify) and writes BootOptionSupport.
VOID UpdateTimeoutAndBootOptionSupport(VOID);

// Keeps variable Name (global namespace) when it holds a language of
// SupportedList (a NUL-terminated ASCII value within its size); otherwise
// writes DefaultLanguage with its NUL (attributes 0x7, a failure reported).
VOID InitializeLanguageVariable(const CHAR16 *Name, const CHAR8 *SupportedList, const CHAR8 *DefaultLanguage);

// TRUE when Language is, as a whole and case-sensitively, one of the
// ';'-separated codes of SupportedList. FALSE when either is NULL.
BOOLEAN IsLanguageSupported(const CHAR8 *SupportedList, const CHAR8 *Language);
