#include "driver/core/ArchitectedVariables.h"

#include <uefi/GlobalVariable.h>

#include "driver/connect/ConsoleVariables.h"
#include "driver/firmware/StatusReport.h"
#include "driver/firmware/VariableReport.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/VariableRead.h"
#include "driver/settings/DynamicSettings.h"

static constexpr UINT32 VolatileAttributes = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
static constexpr UINT16 TimeoutLeftAlone = 0xFFFF;

// TRUE when the global variable Name already holds exactly Data with
// Attributes, so writing it again would only wear the flash.
static BOOLEAN HoldsValue(const CHAR16 *Name, UINT32 Attributes, UINTN Size, const VOID *Data) {
  UINT8 Stored[8];
  UINTN StoredSize = sizeof(Stored);
  UINT32 StoredAttributes = 0;
  if (Size > sizeof(Stored) ||
      EFI_ERROR(gRT->GetVariable(Name, &gEfiGlobalVariableGuid, &StoredAttributes, &StoredSize, Stored))) {
    return FALSE;
  }
  return StoredAttributes == Attributes && StoredSize == Size && CompareMem(Stored, Data, Size) == 0 ? TRUE : FALSE;
}

static VOID RemoveUnfitOsIndications() {
  UINT8 Value[sizeof(UINT64)] = {};
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  EFI_STATUS Status = gRT->GetVariable(u"OsIndications", &gEfiGlobalVariableGuid, &Attributes, &Size, Value);
  if (Status == EFI_NOT_FOUND || (EFI_ERROR(Status) && Status != EFI_BUFFER_TOO_SMALL)) {
    // Absent, or unreadable for another reason: nothing to judge it by.
    return;
  }
  BOOLEAN Fits = Status == EFI_SUCCESS && Size == sizeof(Value) &&
                 (ReadUnaligned64(Value) & ~SupportedOsIndications) == 0 && Attributes == GlobalVariableAttributes;
  if (!Fits) {
    // An unwritten variable is written again at the next boot.
    (VOID) gRT->SetVariable(u"OsIndications", &gEfiGlobalVariableGuid, Attributes, 0, NULL);
  }
}

static VOID PublishPlatformLanguageCodes() {
  UINTN Size = 0;
  EFI_STATUS Status = gRT->GetVariable(u"PlatformLangCodes", &gEfiGlobalVariableGuid, NULL, &Size, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    VOID *Stored = NULL;
    if (!EFI_ERROR(ReadVariable(u"PlatformLangCodes", &gEfiGlobalVariableGuid, &Stored, &Size))) {
      BOOLEAN Same = Size == sizeof(PlatformLanguageCodes) &&
                     CompareMem(Stored, PlatformLanguageCodes, sizeof(PlatformLanguageCodes)) == 0;
      FreePool(Stored);
      if (Same) {
        return;
      }
    }
  }
  // An unwritten variable is written again at the next boot.
  (VOID) gRT->SetVariable(u"PlatformLangCodes", &gEfiGlobalVariableGuid, VolatileAttributes,
                          sizeof(PlatformLanguageCodes), PlatformLanguageCodes);
}

BOOLEAN IsLanguageSupported(const CHAR8 *SupportedList, const CHAR8 *Language) {
  if (SupportedList == NULL || Language == NULL) {
    return FALSE;
  }
  UINTN Length = AsciiStrLen(Language);
  const CHAR8 *Cursor = SupportedList;
  while (*Cursor != '\0') {
    while (*Cursor == ';') {
      Cursor++;
    }
    const CHAR8 *Token = Cursor;
    while (*Cursor != '\0' && *Cursor != ';') {
      Cursor++;
    }
    UINTN TokenLength = static_cast<UINTN>(Cursor - Token);
    if (TokenLength != 0 && TokenLength == Length && CompareMem(Token, Language, Length) == 0) {
      return TRUE;
    }
  }
  return FALSE;
}

VOID InitializeLanguageVariable(const CHAR16 *Name, const CHAR8 *SupportedList, const CHAR8 *DefaultLanguage) {
  VOID *Value = NULL;
  UINTN Size = 0;
  BOOLEAN Keep = FALSE;
  if (!EFI_ERROR(ReadVariable(Name, &gEfiGlobalVariableGuid, &Value, &Size))) {
    // The stored value is outside data: it must end within its own size.
    const CHAR8 *Language = static_cast<const CHAR8 *>(Value);
    Keep = AsciiStrnLenS(Language, Size) < Size && IsLanguageSupported(SupportedList, Language);
  }
  FreePool(Value);
  if (!Keep) {
    // A failed write is reported as a status code.
    (VOID) SetGlobalVariableAndReportOnError(Name, AsciiStrSize(DefaultLanguage), DefaultLanguage);
  }
}

VOID InitializeArchitectedVariables(VOID) {
  UINT64 Supported = SupportedOsIndications;
  // An unwritten variable is written again at the next boot.
  (VOID) gRT->SetVariable(u"OsIndicationsSupported", &gEfiGlobalVariableGuid, VolatileAttributes, sizeof(Supported),
                          &Supported);

  RemoveUnfitOsIndications();

  if (HasPlatformSettings()) {
    UINT16 ErrorRecordLevel = GetPlatformSetting16(HardwareErrorRecordLevelToken);
    if (ErrorRecordLevel != 0 &&
        !HoldsValue(u"HwErrRecSupport", GlobalVariableAttributes, sizeof(ErrorRecordLevel), &ErrorRecordLevel)) {
      // An unwritten variable is written again at the next boot.
      (VOID) gRT->SetVariable(u"HwErrRecSupport", &gEfiGlobalVariableGuid, GlobalVariableAttributes,
                              sizeof(ErrorRecordLevel), &ErrorRecordLevel);
    }
    UINT16 Timeout = GetPlatformSetting16(PlatformBootTimeoutToken);
    if (Timeout != TimeoutLeftAlone && !HoldsValue(u"Timeout", GlobalVariableAttributes, sizeof(Timeout), &Timeout)) {
      // A failed write is reported as a status code.
      (VOID) SetGlobalVariableAndReportOnError(u"Timeout", sizeof(Timeout), &Timeout);
    }
  }

  PublishPlatformLanguageCodes();
  InitializeLanguageVariable(u"PlatformLang", PlatformLanguageCodes, DefaultPlatformLanguage);
}

VOID UpdateTimeoutAndBootOptionSupport(VOID) {
  OverrideGlobalVariable(u"Timeout", &BdsDriverGuid, NULL);
  UINT32 Support =
      GetPlatformSettingBool(ConInConnectOnDemandToken) ? BootOptionSupportAppsOnly : BootOptionSupportWithKeys;
  // An unwritten variable is written again at the next boot.
  (VOID) gRT->SetVariable(u"BootOptionSupport", &gEfiGlobalVariableGuid, VolatileAttributes, sizeof(Support), &Support);
}
