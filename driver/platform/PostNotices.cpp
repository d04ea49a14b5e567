/*
 * Draws the boot-time text notices on the console, reading each condition from a setting, a
 * variable or an optional service. ShowPostNotices runs the steps in order, and the order shows on
 * screen: warnings and footer go to fixed rows, while the tag line and the hook lines start
 * wherever the cursor was left. Output goes through small wrappers that tolerate a missing
 * console. The production answer and the message service are kept in statics until
 * ResetPostNoticeCache clears them.
 */
#include "driver/platform/PostNotices.h"

#include <qx/DialogServices.h>
#include <qx/PlatformBdsHooks.h>
#include <qx/PostServices.h>
#include <uefi/Protocol/GraphicsOutput.h>

#include "driver/connect/ConnectController.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/ConsolePrint.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/lib/VariableRead.h"
#include "driver/platform/HotKeyPrompt.h"
#include "driver/platform/PlatformQueries.h"
#include "driver/settings/DynamicSettings.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackages.h"

static constexpr CHAR16 NotProductionWarning[] = u"Warning:  This BIOS is Not for Production Use.";
static constexpr CHAR16 NotConfiguredWarning[] =
    u"Warning:  Your system is not fully configured.  Please contact QX customer support.";
static constexpr CHAR16 SecureBootWarning[] = u"Warning:  Secure boot is disabled";
static constexpr CHAR16 ManufacturingBanner[] = u"\nSystem is booting in Manufacturing Program Mode... : %d\n";
static constexpr CHAR16 TagLine[] = u"\n\n %s%s\n\n";
static constexpr CHAR16 BuildVersionLabel[] = u"BIOS Build Version: ";
static constexpr CHAR16 PostMessageLine[] = u"     %s\n";

static constexpr UINT16 LastProductionRelease = 0x59;
static constexpr UINTN TagTextOffset = 0xA2;
static constexpr UINTN PromptBlankWidth = 69;

static BOOLEAN gProductionKnown = FALSE;
static BOOLEAN gProductionFirmware = FALSE;
static QX_POST_MESSAGE_STRING_PROTOCOL *gPostMessageStrings = NULL;

// Looked up at each use, since the system table's console can change during a boot.
static EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *ConOut() { return gST != NULL ? gST->ConOut : NULL; }

static VOID SetCursor(UINTN Column, UINTN Row) {
  if (ConOut() != NULL) {
    (VOID) ConOut()->SetCursorPosition(ConOut(), Column, Row);  // a row the mode lacks: the text stays at the cursor
  }
}

static VOID SetAttribute(UINTN Attribute) {
  if (ConOut() != NULL) {
    (VOID) ConOut()->SetAttribute(ConOut(), Attribute);  // a console without colours shows the text plain
  }
}

static VOID Output(const CHAR16 *Text) {
  if (ConOut() != NULL && Text != NULL) {
    (VOID) ConOut()->OutputString(ConOut(), const_cast<CHAR16 *>(Text));  // a notice never stops the boot
  }
}

// The text is passed as an argument to "%s", so a percent sign in it is printed as it stands. The
// normal attribute is put back for whatever is drawn next.
static VOID ShowWarning(const CHAR16 *Text, UINTN Row) {
  SetAttribute(PostWarningAttribute);
  SetCursor(0, Row);
  Print(u"%s", Text);
  SetAttribute(PostNormalAttribute);
}

static BOOLEAN IsProductionFirmware() {
  // The first answer is kept, even when the service was missing: a service installed later is not
  // seen until the cache is reset.
  if (!gProductionKnown) {
    auto *Query =
        static_cast<QX_PRODUCTION_FIRMWARE_QUERY_PROTOCOL *>(LocateOptionalProtocol(&gProductionFirmwareQueryGuid));
    gProductionFirmware = Query != NULL && Query->IsProductionFirmware();
    gProductionKnown = TRUE;
  }
  return gProductionFirmware;
}

static BOOLEAN IsConfigurationComplete() {
  auto *Query =
      static_cast<QX_CONFIGURATION_COMPLETE_QUERY_PROTOCOL *>(LocateOptionalProtocol(&gConfigurationCompleteQueryGuid));
  return Query != NULL && Query->IsConfigurationComplete();
}

static BOOLEAN IsSecureBootEnabled() {
  VOID *Value = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariable(SecureBootEnableName, &SecureBootSettingVariableGuid, &Value, &Size))) {
    return FALSE;
  }
  // Only the value 1 in the first byte counts as enabled; an unreadable or empty variable counts
  // as disabled.
  const BOOLEAN Enabled = Size >= 1 && static_cast<const UINT8 *>(Value)[0] == 1;
  FreePool(Value);
  return Enabled;
}

// Returns the manufacturing state the footer needs.
static BOOLEAN ShowManufacturingBanner() {
  auto *Query =
      static_cast<QX_MANUFACTURING_MODE_QUERY_PROTOCOL *>(LocateOptionalProtocol(&gManufacturingModeQueryGuid));
  if (Query == NULL || !Query->IsManufacturingMode()) {
    return FALSE;
  }
  SetCursor(0, 0);
  SetAttribute(PostWarningAttribute);
  UINT8 Banner[3] = {0, 0, 0};
  (VOID) Query->GetBannerBytes(&Banner[0], &Banner[1], &Banner[2]);  // a failed query shows 0
  Print(ManufacturingBanner, static_cast<int>(Banner[0]));
  SetAttribute(PostNormalAttribute);
  return TRUE;
}

// A copy of the NUL-terminated text at byte Offset of Data, cut at the end of
// Data when the variable holds no terminator. NULL when nothing is there.
static CHAR16 *CopyTextAt(const UINT8 *Data, UINTN Size, UINTN Offset) {
  // Also keeps the subtraction below from wrapping when the variable is shorter than Offset.
  if (Offset >= Size) {
    return NULL;
  }
  // An odd last byte is dropped: with Size 0xA7 and Offset 0xA2, 5 bytes remain and at most 2
  // characters are read.
  const UINTN MaxLength = (Size - Offset) / sizeof(CHAR16);
  UINTN Length = 0;
  while (Length < MaxLength && ReadUnaligned16(Data + Offset + Length * sizeof(CHAR16)) != 0) {
    Length++;
  }
  if (Length == 0) {
    return NULL;
  }
  // The zeroed extra character ends the copy, which matters when the source has no terminator. The
  // caller frees the result.
  CHAR16 *Text = static_cast<CHAR16 *>(AllocateZeroPool((Length + 1) * sizeof(CHAR16)));
  if (Text != NULL) {
    CopyMem(Text, Data + Offset, Length * sizeof(CHAR16));
  }
  return Text;
}

// No cursor is set here, so the row depends on the notice drawn before. After a warning on row 2,
// the two line feeds of TagLine put the tag on row 4.
static VOID ShowTagLine() {
  VOID *Value = NULL;
  UINTN Size = 0;
  if (EFI_ERROR(ReadVariable(QxTagsName, &PlatformSettingsVariableGuid, &Value, &Size))) {
    return;
  }
  CHAR16 *Tag = CopyTextAt(static_cast<const UINT8 *>(Value), Size, TagTextOffset);
  // Tag is a separate copy, so the variable's buffer can go before the tag is used.
  FreePool(Value);
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  if (Tag == NULL || gST->ConsoleOutHandle == NULL ||
      EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, const_cast<EFI_GUID *>(&gEfiGraphicsOutputProtocolGuid),
                                    reinterpret_cast<VOID **>(&Gop))) ||
      Gop == NULL || Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    FreePool(Tag);
    return;
  }
  // Centred on a screen of HorizontalResolution / 8 columns.
  const UINTN HalfColumns = Gop->Mode->Info->HorizontalResolution / 16;
  // A width of 1024 gives 64 half columns; a tag of 20 characters has half 10, so 54 spaces are
  // laid before it, after the one space in TagLine.
  const UINTN HalfTag = StrLen(Tag) / 2;
  // A tag wider than the screen is not shown; without this test the unsigned subtraction would
  // wrap to a huge padding.
  if (HalfTag <= HalfColumns) {
    const UINTN Pad = HalfColumns - HalfTag;
    CHAR16 *Spaces = static_cast<CHAR16 *>(AllocateZeroPool((Pad + 1) * sizeof(CHAR16)));
    if (Spaces != NULL) {
      for (UINTN Index = 0; Index < Pad; Index++) {
        Spaces[Index] = u' ';
      }
      Print(TagLine, Spaces, Tag);
      FreePool(Spaces);
    }
  }
  FreePool(Tag);
}

static VOID ShowPromptLine(UINTN Rows) {
  UINT8 Scan = 0, Char = 0, Shift = 0;
  // Without a key left over from the previous boot, the general startup-menu prompt is shown on
  // the last row.
  if (!ReadPendingHotKey(&Scan, &Char, &Shift)) {
    SetCursor(0, Rows - 1);
    CHAR16 *Prompt = GetListString(&HotKeyPromptStringsGuid, HotKeyPromptEscForStartupMenuId);
    Output(Prompt);
    FreePool(Prompt);
    return;
  }
  // The key of a previous boot: its prompt replaces line P, as if just pressed.
  EFI_KEY_DATA Key;
  ZeroMem(&Key, sizeof Key);
  Key.Key.ScanCode = Scan;
  Key.Key.UnicodeChar = Char;
  // The valid bit tells the reader that the shift bits mean something: a stored Shift of 0x01
  // becomes 0x80000001.
  Key.KeyState.KeyShiftState = static_cast<UINT32>(Shift) | EFI_SHIFT_STATE_VALID;
  CHAR16 *Prompt = GetHotKeyPrompt(&Key);
  if (Prompt == NULL) {
    return;
  }
  // The row is blanked first so that a shorter prompt leaves no tail of the earlier text. The
  // blanks cover columns 0 to 68.
  CHAR16 Blank[PromptBlankWidth + 1];
  for (UINTN Index = 0; Index < PromptBlankWidth; Index++) {
    Blank[Index] = u' ';
  }
  Blank[PromptBlankWidth] = 0;
  SetCursor(0, Rows - 1);
  Output(Blank);
  SetCursor(0, Rows - 1);
  Output(Prompt);
  SetCursor(0, 0);
  FreePool(Prompt);
}

static VOID ShowPostMessageHookLines() {
  if (IsPlatformModeFlagSet()) {
    return;
  }
  const UINT8 *Hooks = static_cast<const UINT8 *>(LocateOptionalProtocol(&PlatformBdsHooksProtocolGuid));
  if (Hooks == NULL) {
    return;
  }
  const auto Hook =
      reinterpret_cast<PLATFORM_POST_MESSAGE_HOOK>(ReadUnaligned64(Hooks + PlatformBdsHooksPostMessageOffset));
  if (Hook == NULL) {
    return;
  }
  // Position belongs to the hook, which must advance it and return an error after its last line;
  // this loop only hands it back. Message is cleared after each call, so a call that sets no text
  // prints nothing instead of repeating the last line.
  UINTN Position = 0;
  CHAR16 *Message = NULL;
  while (!EFI_ERROR(Hook(&Position, &Message))) {
    if (Message != NULL) {
      Print(PostMessageLine, Message);
    }
    Message = NULL;
  }
}

VOID ShowPostNotices(VOID) {
  if (gST == NULL || gBS == NULL) {
    return;
  }
  const UINT16 Release = GetPlatformSetting16(FirmwareReleaseNumberToken);
  // Releases 1 to 0x59 are asked about. A release of 0 or 0x5A gets the warning without the
  // service being queried.
  if (!(Release >= 1 && Release <= LastProductionRelease && IsProductionFirmware())) {
    ShowWarning(NotProductionWarning, 8);
  }
  if (!IsConfigurationComplete()) {
    ShowWarning(NotConfiguredWarning, 5);
  }
  if (HasFactoryTag() && !IsSecureBootEnabled()) {
    ShowWarning(SecureBootWarning, 2);
  }
  const BOOLEAN Manufacturing = ShowManufacturingBanner();
  ShowTagLine();
  // With the alternate logo selected the prompt, the footer and the hook lines are all left out;
  // the warnings, banner and tag line above are already drawn.
  if (GetPlatformSettingBool(AlternateLogoSelectedToken)) {
    return;
  }
  UINTN Columns = 0, Rows = 0;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = ConOut();
  // The rows of the largest mode, whatever mode is current.
  if (Out != NULL && Out->Mode != NULL && Out->Mode->MaxMode > 0 &&
      !EFI_ERROR(Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->MaxMode - 1), &Columns, &Rows))) {
    if (!GetPlatformSettingBool(HotKeyPromptShownToken)) {
      ShowPromptLine(Rows);
    }
    ShowPostFooter(Manufacturing, Rows);
    SetCursor(0, 0);
  }
  // When the footer was drawn the cursor is back at the top left, so these lines run down from row
  // 0.
  ShowPostMessageHookLines();
}

VOID ShowPostFooter(BOOLEAN Manufacturing, UINTN Rows) {
  // Unlike the production answer, a failed lookup is not remembered: the pointer stays NULL and
  // the next call tries again.
  if (gPostMessageStrings == NULL) {
    gPostMessageStrings =
        static_cast<QX_POST_MESSAGE_STRING_PROTOCOL *>(LocateOptionalProtocol(&gPostMessageStringProtocolGuid));
  }
  EFI_HII_HANDLE Handle = NULL;
  UINT16 StringId = 0;
  if (gPostMessageStrings != NULL &&
      !EFI_ERROR(gPostMessageStrings->GetPostMessageString(PostMessageFooter, &Handle, &StringId))) {
    CHAR16 *Message = GetLocalisedStringOrEnglish(Handle, StringId);
    if (Message != NULL) {
      SetCursor(0, Rows - 2);
      // Text of another component is shown as it stands, never used as a format.
      Print(u"%s", Message);
      FreePool(Message);
    }
  }
  UINTN Size = 0;
  const UINT8 *Version = static_cast<const UINT8 *>(GetPlatformSettingPtr(BiosBuildVersionStringToken, &Size));
  if (Manufacturing && Version != NULL) {
    // CopyTextAt bounds the read by the setting's size. The label is printed even when no version
    // text comes back.
    CHAR16 *Text = CopyTextAt(Version, Size, 0);
    SetCursor(0, Rows - 3);
    Print(BuildVersionLabel);
    if (Text != NULL) {
      Print(u"%s", Text);
      FreePool(Text);
    }
  }
}

VOID ResetPostNoticeCache(VOID) {
  gProductionKnown = FALSE;
  gProductionFirmware = FALSE;
  gPostMessageStrings = NULL;
}
