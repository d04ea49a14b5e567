#include "driver/platform/VersionMismatchNotice.h"

#include <qx/DialogServices.h>
#include <qx/FirmwareUpdate.h>

#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Print.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/ui/DialogLines.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

// Ids of string list 2.
static constexpr EFI_STRING_ID BlankLineId = 2;
static constexpr EFI_STRING_ID MismatchTitleId = 3;
static constexpr EFI_STRING_ID MismatchLineIds[] = {4, 5, BlankLineId, 6, 7, BlankLineId};
static constexpr EFI_STRING_ID OkButtonId = 8;

// Room in the line array (one more than the lines, so a NULL ends them) and
// in the button array.
static constexpr UINTN LineCapacity = 10;
static constexpr UINTN LineArrayEntries = 11;
static constexpr UINTN ButtonArrayEntries = 2;
// Sizes of the buffers the two version lines are formatted into.
static constexpr UINTN BootBlockLineSize = 60;
static constexpr UINTN SystemLineSize = 62;

static BOOLEAN gVersionMismatchStringsRegistered = FALSE;

VOID ResetVersionMismatchNotice(VOID) { gVersionMismatchStringsRegistered = FALSE; }

// Appends a message record whose text is Format filled with the record's
// major and minor version. A record whose text cannot be allocated stays
// without text; one that cannot be allocated is not appended.
static VOID AppendVersionLine(UINT8 **Records, UINTN *Count, const CHAR16 *Format, UINTN TextSize,
                              const UINT8 *VersionRecord) {
  UINT8 *Record = static_cast<UINT8 *>(AllocateZeroPool(MessageLineRecordSize));
  if (Record == NULL) {
    return;
  }
  auto *Text = static_cast<CHAR16 *>(AllocateZeroPool(TextSize));
  if (Text != NULL) {
    FormatString(Text, TextSize, Format,
                 static_cast<int>(ReadUnaligned16(VersionRecord + FirmwareVersionRecordVersionOffset)),
                 static_cast<int>(ReadUnaligned16(VersionRecord + FirmwareVersionRecordVersionOffset + 2)));
    WriteUnaligned64(Record + MessageLineTextOffset, reinterpret_cast<UINTN>(Text));
  }
  Records[(*Count)++] = Record;
}

EFI_STATUS ShowVersionMismatch(const UINT8 *BootBlockRecord, const UINT8 *SystemRecord) {
  if (BootBlockRecord == NULL || SystemRecord == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (!gVersionMismatchStringsRegistered) {
    (VOID) RegisterStringPackages(&VersionMismatchStringsGuid, NULL, VersionMismatchStrings, NULL);
    gVersionMismatchStringsRegistered = TRUE;
  }
  auto *MessageBox = static_cast<QX_MESSAGE_BOX_PROTOCOL *>(LocateOptionalProtocol(&gMessageBoxProtocolGuid));
  if (MessageBox == NULL) {
    return EFI_NOT_FOUND;
  }
  auto **Lines = static_cast<UINT8 **>(AllocateZeroPool(LineArrayEntries * sizeof(UINT8 *)));
  auto **Buttons = static_cast<UINT8 **>(AllocateZeroPool(ButtonArrayEntries * sizeof(UINT8 *)));
  CHAR16 *Title = NULL;
  EFI_STATUS Status = EFI_OUT_OF_RESOURCES;
  if (Lines != NULL && Buttons != NULL) {
    Title = GetListString(&VersionMismatchStringsGuid, MismatchTitleId);
  }
  UINTN LineCount = 0;
  UINTN ButtonCount = 0;
  if (Title != NULL) {
    for (EFI_STRING_ID Id : MismatchLineIds) {
      // A line whose text is missing is left out; the box shows the others.
      (VOID) AppendMessageRecord(Lines, &LineCount, Id, LineCapacity, &VersionMismatchStringsGuid);
    }
    if (LineCount < LineCapacity) {
      AppendVersionLine(Lines, &LineCount, u"Boot Block Version: %02d.%02d", BootBlockLineSize, BootBlockRecord);
    }
    if (LineCount < LineCapacity) {
      AppendVersionLine(Lines, &LineCount, u"System BIOS Version: %02d.%02d", SystemLineSize, SystemRecord);
    }
    // Without its text the box still closes with Enter.
    (VOID) AppendButtonRecord(Buttons, &ButtonCount, OkButtonId, &VersionMismatchStringsGuid);
    UINTN Selected = 0;
    Status = MessageBox->ShowMessageBox(Title, NULL, Lines, Buttons, FALSE, FALSE, 0, &Selected, TRUE, 30);
  }
  FreeMessageRecords(Lines, LineCapacity);
  FreeButtonRecords(Buttons, ButtonArrayEntries);
  FreePool(Lines);
  FreePool(Buttons);
  FreePool(Title);
  return Status;
}
