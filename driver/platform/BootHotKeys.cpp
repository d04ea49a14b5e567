/*
 * Collects the boot-time hot keys in one list, registers them on keyboards as these appear, and
 * records the key pressed in gHotKey. RegisterBootHotKeys builds the list and publishes it
 * together with a protocol notification; RegisterHotKeysOnConsole then hands the entries to each
 * new keyboard with HotKeyNotify as their callback. HotKeyNotify stores the key and either draws a
 * prompt or parks the key in CMOS and resets. CloseHotKeyWindow undoes the registrations and sets
 * gHotKeysClosed, after which the recorded key no longer changes through a key press. These steps
 * share the globals below, so they depend on that order.
 */
#include "driver/platform/BootHotKeys.h"

#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/bootopt/BootOrderSettings.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/connect/ConnectController.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/platform/HotKeyPrompt.h"
#include "driver/platform/RtcCmos.h"
#include "driver/settings/DynamicSettings.h"
#include "driver/settings/PlatformSettings.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"

EFI_KEY_DATA gHotKey;
BOOLEAN gHotKeysClosed;
HOT_KEY_ENTRY *gHotKeyList;
UINTN gHotKeyCount;
EFI_EVENT gHotKeyNotifyEvent;

// Search key for LocateHandle(ByRegisterNotify), filled in when the notify event is created. The
// firmware uses it to remember which keyboards this registration has already been given.
static VOID *gHotKeyRegistration;

static constexpr UINT16 ScanEsc = 0x17;
static constexpr UINT16 ScanF1 = 0x0B;
static constexpr UINT16 ScanF2 = 0x0C;
static constexpr UINT16 ScanF3 = 0x0D;
static constexpr UINT16 ScanF9 = 0x13;
static constexpr UINT16 ScanF10 = 0x14;
static constexpr UINT16 ScanF11 = 0x15;
static constexpr UINT16 ScanF12 = 0x16;

struct BUILT_IN_HOT_KEY {
  UINT16 ScanCode;
  UINT32 ShiftState;
};

// Registered without EFI_SHIFT_STATE_VALID, so every F2 entry matches any
// F2; the repeated right-shift entry is as the platform ships it.
static constexpr BUILT_IN_HOT_KEY BootHotKeyTable[] = {
    {ScanEsc, 0},  {ScanF1, 0},    {ScanF2, 0},    {ScanF2, 0x1}, {ScanF2, 0x2}, {ScanF2, 0x1}, {ScanF2, 0x4},
    {ScanF2, 0x8}, {ScanF2, 0x10}, {ScanF2, 0x20}, {ScanF3, 0},   {ScanF9, 0},   {ScanF10, 0},
};
static constexpr UINTN BootHotKeyCount = sizeof(BootHotKeyTable) / sizeof(BootHotKeyTable[0]);
static_assert(BootHotKeyCount == 13, "the built-in hot keys");

// The prompt line: a row of spaces first, so a shorter prompt leaves no
// remains of a longer one.
static constexpr UINTN PromptClearWidth = 69;
static constexpr UINTN PromptAttribute = 0x0F;

// TRUE when a boot option can take the network-boot key: a network option
// (or a legacy embedded-network one) outside the group logic's skip list.
static BOOLEAN HasNetworkBootOption() {
  UINTN Count = 0;
  BDS_LOAD_OPTION *Options = GetLoadOptions(&Count, LoadOptionTypeBoot, FALSE);
  BOOLEAN Found = FALSE;
  // Found is part of the loop condition, so the first usable option ends the search and the array
  // is still released below.
  for (UINTN Index = 0; Index < Count && !Found; ++Index) {
    const BDS_LOAD_OPTION *Option = &Options[Index];
    Found = (Option->GroupFlags & BOOT_GROUP_SKIP) == 0 &&
            (IsBbsEmbeddedNetworkOption(Option) || IsNetworkDevicePath(Option->FilePath));
  }
  if (Options != NULL) {
    (VOID) FreeLoadOptions(Options, Count);  // only fails for a NULL array
  }
  return Found;
}

static VOID DrawPrompt(const CHAR16 *Prompt, UINTN Rows) {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  CHAR16 Blank[PromptClearWidth + 1];
  for (UINTN Index = 0; Index < PromptClearWidth; ++Index) {
    Blank[Index] = u' ';
  }
  Blank[PromptClearWidth] = 0;
  // Read by the POST notices; a platform without the setting shows them anyway.
  (VOID) SetPlatformSettingBool(HotKeyPromptShownToken, TRUE);
  Out->SetAttribute(Out, PromptAttribute);
  // Rows count from zero, so with 25 rows the prompt goes to row 24. The caller must rule out Rows
  // == 0, which would wrap to a huge row number.
  Out->SetCursorPosition(Out, 0, Rows - 1);
  Out->OutputString(Out, Blank);
  Out->SetCursorPosition(Out, 0, Rows - 1);
  Out->OutputString(Out, const_cast<CHAR16 *>(Prompt));
  // Parks the cursor at the top left, so that later output does not start on the last row behind
  // the prompt.
  Out->SetCursorPosition(Out, 0, 0);
}

// Clears the variables without freeing the list or closing the event. While a registration is
// live, CloseHotKeyWindow has to run first, because it finds the keys to drop through the list and
// event forgotten here.
VOID ResetBootHotKeys(VOID) {
  ZeroMem(&gHotKey, sizeof(gHotKey));
  gHotKeysClosed = FALSE;
  gHotKeyList = NULL;
  gHotKeyCount = 0;
  gHotKeyNotifyEvent = NULL;
  gHotKeyRegistration = NULL;
}

EFI_STATUS AppendHotKey(UINT16 ScanCode, CHAR16 UnicodeChar, HOT_KEY_ENTRY **List, UINTN *ListSize, UINTN *Count) {
  if (List == NULL || ListSize == NULL || Count == NULL || *Count >= MaxHotKeyCount) {
    return EFI_INVALID_PARAMETER;
  }
  // The MaxHotKeyCount check above keeps this product far from overflow. With the 13 built-in keys
  // in the list, the new size is 14 entries and the new key lands at index 13.
  const UINTN NewSize = (*Count + 1) * sizeof(HOT_KEY_ENTRY);
  auto *Grown = static_cast<HOT_KEY_ENTRY *>(ReallocatePool(*ListSize, NewSize, *List));
  // The caller's pointer, size and count are written only after this check, so on failure they
  // still describe the old list.
  if (Grown == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  HOT_KEY_ENTRY &Entry = Grown[*Count];
  ZeroMem(&Entry, sizeof(Entry));
  Entry.KeyData.Key.ScanCode = ScanCode;
  Entry.KeyData.Key.UnicodeChar = UnicodeChar;
  Entry.NotifyFunction = HotKeyNotify;
  *List = Grown;
  *ListSize = NewSize;
  *Count += 1;
  return EFI_SUCCESS;
}

VOID RegisterBootHotKeys(VOID) {
  UINTN ListSize = sizeof(HOT_KEY_ENTRY) * BootHotKeyCount;
  auto *List = static_cast<HOT_KEY_ENTRY *>(AllocateZeroPool(ListSize));
  // Without memory for the list the function stops here, so neither the notification nor the
  // prompt strings are registered.
  if (List == NULL) {
    return;
  }
  UINTN Count = BootHotKeyCount;
  for (UINTN Index = 0; Index < BootHotKeyCount; ++Index) {
    List[Index].KeyData.Key.ScanCode = BootHotKeyTable[Index].ScanCode;
    List[Index].KeyData.KeyState.KeyShiftState = BootHotKeyTable[Index].ShiftState;
    List[Index].NotifyFunction = HotKeyNotify;
  }
  // Starts the window with no key recorded; DispatchHotKey takes a zero scan code and character as
  // no key.
  ZeroMem(&gHotKey, sizeof(gHotKey));

  if (GetTokenSpaceSettingBool(&RecoveryKeyTokenSpaceGuid, FactoryRecoveryKeyEnabledToken)) {
    // A list that cannot grow goes on without the key.
    (VOID) AppendHotKey(ScanF11, 0, &List, &ListSize, &Count);
  }
  // The order of the tests matters: the cached byte is read only once the settings are loaded, and
  // the boot options are gathered last, when the setting already permits the key.
  if (LoadBootOrderSettings(FALSE) && CachedBootOptionsByte(0) == 1 && HasNetworkBootOption()) {
    (VOID) AppendHotKey(ScanF12, 0, &List, &ListSize, &Count);
  }

  // The event runs once now, before the list is published: that run only
  // steps over the keyboards already there, which see no hot key.
  EFI_EVENT Event = CreateTextInputExNotifyEvent(RegisterHotKeysOnConsole, &gHotKeyRegistration);
  // The list is published after the last append, since growing it may have moved it. From here the
  // globals own it, because the notification reads it for every later keyboard; without an event
  // nothing would use it, so it is freed instead.
  if (Event != NULL) {
    gHotKeyNotifyEvent = Event;
    gHotKeyList = List;
    gHotKeyCount = Count;
  } else {
    FreePool(List);
  }
  RegisterStringPackages(&HotKeyPromptStringsGuid, NULL, HotKeyPromptStrings, static_cast<const UINT8 *>(NULL));
}

VOID EFIAPI RegisterHotKeysOnConsole(EFI_EVENT Event, VOID *Context) {
  for (;;) {
    EFI_HANDLE Handle = NULL;
    // LocateHandle writes the size back, so it is set afresh for each round. The buffer holds one
    // handle, and each call hands out the next keyboard not yet returned for this registration,
    // until an error says none is left.
    UINTN Size = sizeof(Handle);
    if (EFI_ERROR(gBS->LocateHandle(ByRegisterNotify, NULL, gHotKeyRegistration, &Size, &Handle))) {
      return;
    }
    EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = NULL;
    if (EFI_ERROR(gBS->HandleProtocol(Handle, const_cast<EFI_GUID *>(&gEfiSimpleTextInputExProtocolGuid),
                                      reinterpret_cast<VOID **>(&TextInEx)))) {
      // This handle has been handed out and will not be returned again, so the loop moves on to
      // the next keyboard.
      continue;
    }
    for (UINTN Index = 0; Index < gHotKeyCount; ++Index) {
      RegisterOneHotKey(TextInEx, &gHotKeyList[Index]);
    }
  }
}

VOID *RegisterOneHotKey(EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx, const HOT_KEY_ENTRY *Entry) {
  if (TextInEx == NULL || Entry == NULL || (Entry->KeyData.Key.ScanCode == 0 && Entry->KeyData.Key.UnicodeChar == 0)) {
    return NULL;
  }
  // The protocol takes a pointer to non-const key data, so it gets a copy and the list entry stays
  // as it is.
  EFI_KEY_DATA Key = Entry->KeyData;
  VOID *Handle = NULL;
  // The status is not looked at. Handle starts as NULL, so a caller sees success only through a
  // handle the call has stored.
  TextInEx->RegisterKeyNotify(TextInEx, &Key, Entry->NotifyFunction, &Handle);
  return Handle;
}

EFI_STATUS EFIAPI HotKeyNotify(EFI_KEY_DATA *KeyData) {
  // Checked before anything else, so a late key can neither replace the key about to be acted on
  // nor trigger the reset below.
  if (gHotKeysClosed) {
    return EFI_SUCCESS;
  }
  // A NULL argument leaves the key recorded earlier in place; outside the platform mode it then
  // gets no prompt.
  if (KeyData != NULL) {
    gHotKey = *KeyData;
  }
  // Turns {0, 'c'} into {0x17, 0}. Both fields have to change, because DispatchHotKey compares
  // scan code and character. The shift state is kept.
  if (gHotKey.Key.ScanCode == 0 && gHotKey.Key.UnicodeChar == u'c') {
    gHotKey.Key.ScanCode = ScanEsc;
    gHotKey.Key.UnicodeChar = 0;
  }
  if (IsPlatformModeFlagSet()) {
    // The key is taken on the next boot, after a reset into the full mode.
    const UINT8 Scan = static_cast<UINT8>(gHotKey.Key.ScanCode);
    const UINT8 Char = static_cast<UINT8>(gHotKey.Key.UnicodeChar);
    // One byte per register: a left-shift state of 0x80000002 is stored as 0x02. The valid bit is
    // lost in the cast, and RestorePendingHotKey sets it again on the next boot.
    const UINT8 Shift = static_cast<UINT8>(gHotKey.KeyState.KeyShiftState);
    WriteExtendedCmos(CmosPendingKeyScanRegister, &Scan);
    WriteExtendedCmos(CmosPendingKeyCharRegister, &Char);
    WriteExtendedCmos(CmosPendingKeyShiftRegister, &Shift);
    gRT->ResetSystem(EfiResetWarm, EFI_SUCCESS, 0, NULL);
    return EFI_SUCCESS;
  }
  // The prompt names the key as delivered: a {0, 'c'} key shows the blank line.
  CHAR16 *Prompt = GetHotKeyPrompt(KeyData);
  if (Prompt == NULL) {
    return EFI_SUCCESS;
  }
  EFI_STATUS Status = EFI_UNSUPPORTED;
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL *Out = gST->ConOut;
  UINTN Columns = 0;
  UINTN Rows = 0;
  // Without a usable console the prompt is just freed and EFI_UNSUPPORTED returned; the key stays
  // recorded all the same.
  if (Out != NULL && Out->Mode != NULL) {
    Status = Out->QueryMode(Out, static_cast<UINTN>(Out->Mode->Mode), &Columns, &Rows);
    if (!EFI_ERROR(Status) && Rows != 0) {
      DrawPrompt(Prompt, Rows);
    }
  }
  FreePool(Prompt);
  return Status;
}

VOID CloseHotKeyWindow(VOID) {
  if (gHotKeyNotifyEvent != NULL && gHotKeyList != NULL && gHotKeyCount != 0) {
    // Closed before the keyboards are visited, so that one arriving meanwhile does not get the
    // keys registered again behind this loop.
    gBS->CloseEvent(gHotKeyNotifyEvent);
    UINTN Count = 0;
    EFI_HANDLE *Handles = NULL;
    if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, const_cast<EFI_GUID *>(&gEfiSimpleTextInputExProtocolGuid), NULL,
                                           &Count, &Handles))) {
      // Visits every keyboard present, including those that were there before the notification and
      // never got the keys. For these the inner loop registers a key and drops it at once, which
      // leaves nothing behind. The repeated table entry works the same way: its second turn makes
      // a new registration and removes it.
      for (UINTN Index = 0; Index < Count; ++Index) {
        EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL *TextInEx = NULL;
        if (EFI_ERROR(gBS->HandleProtocol(Handles[Index], const_cast<EFI_GUID *>(&gEfiSimpleTextInputExProtocolGuid),
                                          reinterpret_cast<VOID **>(&TextInEx)))) {
          continue;
        }
        // Registering the same key and function again hands back the
        // registration to drop.
        for (UINTN Key = 0; Key < gHotKeyCount; ++Key) {
          VOID *NotifyHandle = RegisterOneHotKey(TextInEx, &gHotKeyList[Key]);
          if (NotifyHandle != NULL) {
            TextInEx->UnregisterKeyNotify(TextInEx, NotifyHandle);
          }
        }
      }
      FreePool(Handles);
    }
  }
  // Set even when no list was published, so HotKeyNotify ignores keys in that case too.
  gHotKeysClosed = TRUE;
}
