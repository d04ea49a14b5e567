/*
 * Looks up the prompt string for a hot key by its scan code, and reads back the key that was kept
 * in CMOS across a reset.
 */
#include "driver/platform/HotKeyPrompt.h"

#include "driver/platform/RtcCmos.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackages.h"

struct HOT_KEY_PROMPT {
  UINT16 ScanCode;
  EFI_STRING_ID StringId;
};

// Searched in this order; scan code 0 is the blank line of a {0, 'c'} key.
static constexpr HOT_KEY_PROMPT HotKeyPromptTable[] = {
    {0x17, 6}, {0x0B, 10}, {0x0C, 9}, {0x0D, 7}, {0x13, 3}, {0x14, 5}, {0x15, 8}, {0x16, 4}, {0x00, 11},
};

CHAR16 *GetHotKeyPrompt(const EFI_KEY_DATA *KeyData) {
  if (KeyData == NULL) {
    return NULL;
  }
  for (const HOT_KEY_PROMPT &Entry : HotKeyPromptTable) {
    // The character is not compared, so any key with scan code 0 gets string 11, not just 'c'.
    if (Entry.ScanCode == KeyData->Key.ScanCode) {
      return GetListString(&HotKeyPromptStringsGuid, Entry.StringId);
    }
  }
  return NULL;
}

BOOLEAN ReadPendingHotKey(UINT8 *ScanByte, UINT8 *CharByte, UINT8 *ShiftByte) {
  const UINT8 Scan = ReadExtendedCmos(CmosPendingKeyScanRegister);
  const UINT8 Char = ReadExtendedCmos(CmosPendingKeyCharRegister);
  const UINT8 Shift = ReadExtendedCmos(CmosPendingKeyShiftRegister);
  if (ScanByte != NULL) {
    *ScanByte = Scan;
  }
  if (CharByte != NULL) {
    *CharByte = Char;
  }
  if (ShiftByte != NULL) {
    *ShiftByte = Shift;
  }
  // The shift byte alone does not make a key pending. The registers are left as they are;
  // RestorePendingHotKey clears them.
  return Scan != 0 || Char != 0;
}
