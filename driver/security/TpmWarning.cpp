/*
 * Builds a message box step by step and shows it only when every piece was obtained. Each
 * allocation runs only if the one before it succeeded, and a failure falls through to one shared
 * cleanup at the end. The strings are registered first because title, lines and button are looked
 * up under the same list GUID.
 */
#include "driver/security/TpmWarning.h"

#include <qx/DialogServices.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/ui/DialogLines.h"
#include "driver/ui/DialogScope.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

// Ids of the warning's string list.
static constexpr EFI_STRING_ID WarningTitleId = 2;
static constexpr EFI_STRING_ID WarningMessageId = 3;
static constexpr EFI_STRING_ID WarningOkId = 4;
static constexpr EFI_STRING_ID WarningBlankId = 5;

// The array is zero-filled and has one slot more than the capacity given to AppendMessageRecord.
// With four lines in use, entries 4 to 6 stay NULL.
static constexpr UINTN MessageRecordSlots = 7;
static constexpr UINTN MessageRecordCapacity = 6;
static constexpr UINTN ButtonRecordSlots = 2;

VOID ShowTpmWarning(VOID) {
  RegisterStringPackages(&TpmWarningStringsGuid, NULL, TpmWarningStrings, static_cast<const UINT8 *>(NULL));
  CHAR16 *Title = GetListString(&TpmWarningStringsGuid, WarningTitleId);
  UINT8 **Records = NULL;
  UINT8 **Buttons = NULL;
  UINT8 *FeatureRecord = NULL;
  UINTN RecordCount = 0;
  UINTN ButtonCount = 0;

  QX_MESSAGE_BOX_PROTOCOL *MessageBox =
      static_cast<QX_MESSAGE_BOX_PROTOCOL *>(LocateOptionalProtocol(&gMessageBoxProtocolGuid));
  if (MessageBox != NULL) {
    Records = static_cast<UINT8 **>(AllocateZeroPool(MessageRecordSlots * sizeof(UINT8 *)));
  }
  if (Records != NULL &&
      !EFI_ERROR(AppendMessageRecord(Records, &RecordCount, WarningMessageId, MessageRecordCapacity,
                                     &TpmWarningStringsGuid)) &&
      !EFI_ERROR(
          AppendMessageRecord(Records, &RecordCount, WarningBlankId, MessageRecordCapacity, &TpmWarningStringsGuid)) &&
      !EFI_ERROR(
          AppendMessageRecord(Records, &RecordCount, WarningBlankId, MessageRecordCapacity, &TpmWarningStringsGuid))) {
    FeatureRecord = static_cast<UINT8 *>(AllocateZeroPool(MessageLineRecordSize));
  }
  if (FeatureRecord != NULL) {
    // The platform's own text, shown as it is and never freed here.
    VOID *FeatureText = GetTokenSpaceSettingPtr(&TpmWarningTokenSpaceGuid, TpmWarningFeatureTextToken, NULL);
    WriteUnaligned64(FeatureRecord + MessageLineTextOffset, static_cast<UINT64>(reinterpret_cast<UINTN>(FeatureText)));
    // After three appended lines this is Records[3]. RecordCount is deliberately left at 3, so the
    // count covers just the records made by AppendMessageRecord.
    Records[RecordCount] = FeatureRecord;
    Buttons = static_cast<UINT8 **>(AllocateZeroPool(ButtonRecordSlots * sizeof(UINT8 *)));
  }
  // A non-NULL Buttons implies that MessageBox, Records and FeatureRecord are non-NULL too, so the
  // call below needs no further checks.
  if (Buttons != NULL && !EFI_ERROR(AppendButtonRecord(Buttons, &ButtonCount, WarningOkId, &TpmWarningStringsGuid))) {
    UINTN Selected = ~static_cast<UINTN>(0);
    BeginDialog(&TpmWarningStringsGuid);
    MessageBox->ShowMessageBox(Title, NULL, Records, Buttons, TRUE, TRUE, 0, &Selected, FALSE, FALSE);
    EndDialog(&TpmWarningStringsGuid);
  }

  if (Title != NULL) {
    FreePool(Title);
  }
  if (FeatureRecord != NULL) {
    // The slot is cleared and the record freed by itself, because its text belongs to the setting
    // database and must not be released along with the line.
    Records[RecordCount] = NULL;
    FreePool(FeatureRecord);
  }
  // When an array was never allocated, its helper gets NULL with a count of 0 and has to accept
  // that pair.
  FreeMessageRecords(Records, RecordCount);
  FreeButtonRecords(Buttons, ButtonCount);
  if (Records != NULL) {
    FreePool(Records);
  }
  if (Buttons != NULL) {
    FreePool(Buttons);
  }
}
