// Boot-time hot keys: the keys registered with every keyboard connected
// after the platform stage, the key pressed (recorded by a key notification,
// which also draws the prompt line naming what is being entered), and the
// hot-key stage that closes the window and acts on the key and on the
// platform's requests.
#pragma once

#include <uefi/Protocol/SimpleTextInEx.h>
#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// One registered hot key.
struct HOT_KEY_ENTRY {
  EFI_KEY_DATA KeyData;
  EFI_KEY_NOTIFY_FUNCTION NotifyFunction;
};

// The most hot keys the list may hold.
inline constexpr UINTN MaxHotKeyCount = 0x400;

// The key pressed in the window (or restored from CMOS); all zero when none.
extern EFI_KEY_DATA gHotKey;
// Set when the window closes; keys pressed afterwards are ignored.
extern BOOLEAN gHotKeysClosed;
// The registered keys (gHotKeyCount entries) and the event that registers
// them on every new keyboard; NULL / 0 until published.
extern HOT_KEY_ENTRY *gHotKeyList;
extern UINTN gHotKeyCount;
extern EFI_EVENT gHotKeyNotifyEvent;

// Forget every hot-key state and what the stage kept (a new power-on).
VOID ResetBootHotKeys(VOID);
VOID ResetHotKeyStage(VOID);

// The platform stage's registration: the built-in keys, F11 when the
// factory-recovery key is enabled, F12 when network boot is on and a
// network option can take it; then the notification that registers them on
// every keyboard installed from now on, and the prompt strings.
VOID RegisterBootHotKeys(VOID);

// Grows *List (of *ListSize bytes, *Count entries) by one entry
// {ScanCode, UnicodeChar, no shift or toggle state, HotKeyNotify}.
// EFI_INVALID_PARAMETER for a NULL List, ListSize or Count, or a count
// already at MaxHotKeyCount; EFI_OUT_OF_RESOURCES (the list unchanged).
BDS_NODISCARD EFI_STATUS AppendHotKey(UINT16 ScanCode, CHAR16 UnicodeChar, HOT_KEY_ENTRY **List, UINTN *ListSize,
                                      UINTN *Count);

// Protocol notification: registers every hot key on each keyboard installed
// since the last run.
VOID EFIAPI RegisterHotKeysOnConsole(EFI_EVENT Event, VOID *Context);

// Registers Entry's key and function with TextInEx; the notify handle (the
// existing one when already registered), or NULL for NULL arguments, an
// entry without key, or a refused registration.
VOID *RegisterOneHotKey(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, const HOT_KEY_ENTRY *Entry);

// The key notification: records the key (a {0, 'c'} key as ESC) and draws
// its prompt on the last row; with the platform mode flag set it keeps the
// key in extended CMOS and warm-resets instead. Ignored once the window is
// closed. The QueryMode status of the prompt, otherwise EFI_SUCCESS.
BDS_NODISCARD EFI_STATUS EFIAPI HotKeyNotify(EFI_KEY_DATA *KeyData);

// Closes the window: no key registration is kept on any keyboard, and later
// keys are ignored.
VOID CloseHotKeyWindow(VOID);

// The hot-key stage of the main sequence: connection and option ROMs, the
// platform's resets and boot actions, diagnostics and remote requests, the
// BootOrder re-sort, then the application of the key pressed. Always
// 0xFFFFFFFF.
UINT32 HotKeyStage(VOID);
