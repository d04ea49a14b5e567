// The maker's dialog services: the dialogs the driver asks other firmware
// components to draw (confirmation screen, message box, secure-boot prompts),
// the dialog scope bracket around them and the manufacturing-mode query.
// Every member is called without an interface pointer, with exactly the
// arguments listed.
#pragma once

#include <uefi/Base.h>
#include <uefi/Protocol/SimpleTextIn.h>

// --- dialog scope: BeginDialog/EndDialog around every dialog -------------------
inline constexpr EFI_GUID gDialogScopeProtocolGuid = {0x73C12846, 0x1516, 0x4EF7, {0xB0, 0x03, 0xE0, 0x69, 0x33, 0x24, 0x90, 0x2E}};

typedef EFI_STATUS(EFIAPI* QX_DIALOG_SCOPE_CALL)(IN const EFI_GUID* Guid);

struct QX_DIALOG_SCOPE_PROTOCOL {
  QX_DIALOG_SCOPE_CALL BeginDialog;
  QX_DIALOG_SCOPE_CALL EndDialog;
};
static_assert(sizeof(QX_DIALOG_SCOPE_PROTOCOL) == 16, "QX_DIALOG_SCOPE_PROTOCOL layout");

// --- manufacturing-mode query ---------------------------------------------------
inline constexpr EFI_GUID gManufacturingModeQueryGuid = {0x7EC26682, 0x7FBC, 0x4E1B, {0xA2, 0xFD, 0x8F, 0x91, 0x31, 0xAF, 0xE4, 0x2E}};

// The record GetManufacturingRecord fills; the UINT32 at offset 7
// (little-endian) is non-zero while a manufacturing run is recorded.
inline constexpr UINTN ManufacturingRecordSize = 11;
inline constexpr UINTN ManufacturingRecordRunOffset = 7;

typedef BOOLEAN(EFIAPI* QX_MANUFACTURING_MODE_IS_ACTIVE)(VOID);
typedef EFI_STATUS(EFIAPI* QX_MANUFACTURING_MODE_GET_BANNER)(OUT UINT8* First, OUT UINT8* Second, OUT UINT8* Third);
typedef EFI_STATUS(EFIAPI* QX_MANUFACTURING_MODE_RESERVED)(VOID);
typedef EFI_STATUS(EFIAPI* QX_MANUFACTURING_MODE_GET_RECORD)(OUT UINT8* Record);

struct QX_MANUFACTURING_MODE_QUERY_PROTOCOL {
  QX_MANUFACTURING_MODE_IS_ACTIVE IsManufacturingMode;       // member 0
  QX_MANUFACTURING_MODE_GET_BANNER GetBannerBytes;           // member 1: the first byte is shown on the POST screen
  QX_MANUFACTURING_MODE_RESERVED Reserved2;                  // member 2
  QX_MANUFACTURING_MODE_RESERVED Reserved3;                  // member 3
  QX_MANUFACTURING_MODE_GET_RECORD GetManufacturingRecord;  // member 4: fills ManufacturingRecordSize bytes
};
static_assert(sizeof(QX_MANUFACTURING_MODE_QUERY_PROTOCOL) == 40, "QX_MANUFACTURING_MODE_QUERY_PROTOCOL layout");
static_assert(offsetof(QX_MANUFACTURING_MODE_QUERY_PROTOCOL, GetManufacturingRecord) == 32,
              "QX_MANUFACTURING_MODE_QUERY_PROTOCOL layout");

// --- confirmation dialog ----------------------------------------------------------
inline constexpr EFI_GUID gConfirmationDialogProtocolGuid = {0xBDFBC0DF, 0x5A1E, 0x4C5B, {0x85, 0xE0, 0x6A, 0xF4, 0x11, 0x11, 0x75, 0x3A}};

// Shows Title and the LineCount texts of Lines, waits for one of the KeyCount
// keys and returns EFI_SUCCESS with the index of the key pressed in
// *SelectedIndex. Reserved1 is FALSE and Reserved2 0 in every call.
typedef EFI_STATUS(EFIAPI* QX_SHOW_CONFIRMATION)(IN CHAR16* Title, IN CHAR16** Lines, IN UINTN LineCount,
                                                 IN EFI_INPUT_KEY* Keys, IN UINTN KeyCount, IN BOOLEAN Reserved1,
                                                 IN UINTN Reserved2, IN OUT UINTN* SelectedIndex);

struct QX_CONFIRMATION_DIALOG_PROTOCOL {
  QX_SHOW_CONFIRMATION ShowConfirmation;
};
static_assert(sizeof(QX_CONFIRMATION_DIALOG_PROTOCOL) == 8, "QX_CONFIRMATION_DIALOG_PROTOCOL layout");

// --- message box ---------------------------------------------------------------------
inline constexpr EFI_GUID gMessageBoxProtocolGuid = {0xB8C7206A, 0x9ADC, 0x4D4B, {0x9B, 0x53, 0xCC, 0xAF, 0x64, 0x1A, 0x56, 0x5D}};

// Line record (13 bytes): bytes 0..4 zero, bytes 5..12 the unaligned
// pointer to the UCS-2 text. Button record (16 bytes): the text pointer,
// then 8 zero bytes. Both are handed over as NULL-terminated arrays of
// record pointers.
inline constexpr UINTN MessageLineRecordSize = 13;
inline constexpr UINTN MessageLineTextOffset = 5;
inline constexpr UINTN MessageButtonRecordSize = 16;
inline constexpr UINTN MessageButtonTextOffset = 0;

typedef EFI_STATUS(EFIAPI* QX_MESSAGE_BOX_RESERVED)(VOID);
// ShowMessageBox(Title, NULL, LineRecords, ButtonRecords, TRUE, TRUE, 0,
// &Selected, FALSE, FALSE): shows a titled box with the lines and buttons and
// returns when a button is chosen, its index in *Selected.
typedef EFI_STATUS(EFIAPI* QX_SHOW_MESSAGE_BOX)(IN CHAR16* Title, IN VOID* Reserved1, IN UINT8** LineRecords,
                                                IN UINT8** ButtonRecords, IN BOOLEAN Reserved2, IN BOOLEAN Reserved3,
                                                IN UINTN Reserved4, IN OUT UINTN* Selected, IN BOOLEAN Reserved5,
                                                IN BOOLEAN Reserved6);

struct QX_MESSAGE_BOX_PROTOCOL {
  QX_MESSAGE_BOX_RESERVED Reserved0;
  QX_MESSAGE_BOX_RESERVED Reserved1;
  QX_MESSAGE_BOX_RESERVED Reserved2;
  QX_SHOW_MESSAGE_BOX ShowMessageBox;  // member 3
};
static_assert(offsetof(QX_MESSAGE_BOX_PROTOCOL, ShowMessageBox) == 24, "QX_MESSAGE_BOX_PROTOCOL layout");

// --- secure-boot prompt -------------------------------------------------------------------
inline constexpr EFI_GUID gSecureBootPromptProtocolGuid = {0x3846CF22, 0xBDB7, 0x4416, {0x8B, 0xA2, 0x36, 0x89, 0x2F, 0xC8, 0xA9, 0x27}};

// ShowKeyPrompt(Title, Lines, LineCount, Keys, KeyCount, FALSE, 0, &Index,
// TRUE): shows the texts and waits for one of the keys.
typedef EFI_STATUS(EFIAPI* QX_SHOW_KEY_PROMPT)(IN CHAR16* Title, IN CHAR16** Lines, IN UINTN LineCount,
                                               IN EFI_INPUT_KEY* Keys, IN UINTN KeyCount, IN BOOLEAN Reserved1,
                                               IN UINTN Reserved2, IN OUT UINTN* SelectedIndex, IN BOOLEAN Reserved3);
// RequestNumber(Title, Lines, LineCount, Prompt, 4, TRUE, 0, Reserved1,
// Reserved2, TRUE): shows the texts and a number of Digits digits, reads what
// is typed, and returns EFI_SUCCESS only when that number was typed
// (EFI_ACCESS_DENIED otherwise).
typedef EFI_STATUS(EFIAPI* QX_REQUEST_NUMBER)(IN CHAR16* Title, IN CHAR16** Lines, IN UINTN LineCount, IN CHAR16* Prompt,
                                              IN UINTN Digits, IN BOOLEAN Reserved1, IN UINT32 Reserved2,
                                              IN UINT64 Reserved3, IN BOOLEAN Reserved4, IN BOOLEAN Reserved5);

struct QX_SECURE_BOOT_PROMPT_PROTOCOL {
  QX_SHOW_KEY_PROMPT ShowKeyPrompt;  // member 0
  QX_REQUEST_NUMBER RequestNumber;   // member 1
};
static_assert(sizeof(QX_SECURE_BOOT_PROMPT_PROTOCOL) == 16, "QX_SECURE_BOOT_PROMPT_PROTOCOL layout");
