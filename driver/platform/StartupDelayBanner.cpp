#include "driver/platform/StartupDelayBanner.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/Print.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

static constexpr EFI_STRING_ID StartupDelayTextId = 2;
// The banner stands this many rows above the bottom of the last text mode.
static constexpr UINTN BannerRowsFromBottom = 4;
// Width of a character cell of the graphics console, in pixels.
static constexpr UINT32 GlyphWidth = 8;

static EFI_HII_HANDLE gStartupDelayStrings = NULL;

VOID ResetStartupDelayBanner(VOID) { gStartupDelayStrings = NULL; }

// Writes Text, or as many spaces as twice its length and one more, at the
// banner's place, and puts the cursor home again.
static VOID DrawBannerText(const CHAR16 *Text, UINTN Rows, BOOLEAN Erase) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                    reinterpret_cast<VOID **>(&Gop))) ||
      Gop == NULL || Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return;
  }
  UINTN Length = StrnLenS(Text, MaxPrintStringLength);
  UINTN ScreenColumns = Gop->Mode->Info->HorizontalResolution / GlyphWidth;
  // A text wider than the screen starts at its left edge instead of
  // wrapping the column around.
  UINTN Column = Length <= ScreenColumns ? (ScreenColumns - Length) / 2 : 0;
  UINTN Row = Rows >= BannerRowsFromBottom ? Rows - BannerRowsFromBottom : 0;
  // A console that refuses the position or the text shows no banner; the delay runs anyway.
  (VOID) gST->ConOut->SetCursorPosition(gST->ConOut, Column, Row);
  if (!Erase) {
    (VOID) gST->ConOut->OutputString(gST->ConOut, const_cast<CHAR16 *>(Text));
  } else {
    UINTN Spaces = 2 * Length + 1;
    auto *Blank = static_cast<CHAR16 *>(AllocateZeroPool((Spaces + 1) * sizeof(CHAR16)));
    if (Blank != NULL) {
      for (UINTN Index = 0; Index < Spaces; Index++) {
        Blank[Index] = u' ';
      }
      (VOID) gST->ConOut->OutputString(gST->ConOut, Blank);
      FreePool(Blank);
    }
  }
  (VOID) gST->ConOut->SetCursorPosition(gST->ConOut, 0, 0);
}

VOID DrawStartupDelayBanner(BOOLEAN Erase) {
  if (gStartupDelayStrings == NULL) {
    gStartupDelayStrings = RegisterStringPackages(&StartupDelayStringsGuid, NULL, StartupDelayStrings, NULL);
  }
  UINTN Columns = 0;
  UINTN Rows = 0;
  if (gStartupDelayStrings != NULL && gST->ConOut != NULL && gST->ConOut->Mode != NULL &&
      gST->ConOut->Mode->MaxMode > 0 &&
      !EFI_ERROR(
          gST->ConOut->QueryMode(gST->ConOut, static_cast<UINTN>(gST->ConOut->Mode->MaxMode - 1), &Columns, &Rows))) {
    CHAR16 *Text = GetLocalisedString(gStartupDelayStrings, StartupDelayTextId, NULL);
    if (Text != NULL) {
      DrawBannerText(Text, Rows, Erase);
      FreePool(Text);
    }
  }
  if (Erase && gStartupDelayStrings != NULL) {
    (VOID) gFirmwareContext.HiiDatabase->RemovePackageList(gFirmwareContext.HiiDatabase, gStartupDelayStrings);
    gStartupDelayStrings = NULL;
  }
}
