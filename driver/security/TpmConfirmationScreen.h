// The pieces both TPM confirmation screens (TPM 1.2 and TPM 2.0) are built
// from: body lines fetched from a string list, the operation line with its
// placeholder filled, and the confirmation dialog with its keys.
#pragma once

#include <uefi/Uefi.h>

#include <qx/DialogServices.h>

// Entries of a screen's line array.
inline constexpr UINTN TpmScreenLineSlots = 22;

// One body line: the text TextId, or, when NameId is not 0, the operation
// line FormatOperationLine(NameId, TextId).
struct TPM_SCREEN_LINE {
  EFI_STRING_ID NameId;
  EFI_STRING_ID TextId;
};

// A new zero-filled 4096-byte buffer holding text FormatId of Strings with
// its "%s" replaced by text NameId (cut to fit); NULL when the buffer cannot
// be allocated. A text that cannot be fetched prints as "<null string>".
// Caller frees with FreePool.
CHAR16 *FormatOperationLine(EFI_HII_HANDLE Strings, EFI_STRING_ID NameId, EFI_STRING_ID FormatId);

// A zero-filled array of TpmScreenLineSlots line pointers, or NULL.
CHAR16 **AllocateScreenLines(VOID);

// Appends the lines (each in the platform language, GetLocalisedString with
// no language) while the array has room. A text that cannot be fetched
// leaves its entry NULL; it still counts, so the dialog gets it as it is.
VOID AppendScreenLines(CHAR16 **Lines, UINTN *Count, EFI_HII_HANDLE Strings, const TPM_SCREEN_LINE *Body,
                       UINTN BodyCount);

// Frees every entry of the array and the array (NULL does nothing).
VOID FreeScreenLines(CHAR16 **Lines);

// Shows Title and the lines through the confirmation dialog, inside the
// dialog bracket of the BDS driver. Keys: F1 (accept) and F2 (reject), or
// for the enabling notice plus (accept) and minus (reject); AcceptOnly
// passes the first key alone. TRUE when the dialog returned EFI_SUCCESS with
// index 0.
BOOLEAN ShowTpmConfirmation(QX_CONFIRMATION_DIALOG_PROTOCOL *Dialog, CHAR16 *Title, CHAR16 **Lines, UINTN Count,
                            BOOLEAN EnableNotice, BOOLEAN AcceptOnly);
