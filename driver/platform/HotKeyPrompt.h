// The prompt line that names the application a hot key enters, and the hot
// key a previous boot left pending in extended CMOS.
#pragma once

#include <uefi/Protocol/SimpleTextInEx.h>
#include <uefi/Uefi.h>

// Ids of HotKeyPromptStrings used outside the prompt table.
inline constexpr EFI_STRING_ID HotKeyPromptEscForStartupMenuId = 2;  // "Press the ESC key for Startup Menu"

// Extended CMOS registers of a pending hot key.
inline constexpr UINT8 CmosPendingKeyShiftRegister = 0x6C;
inline constexpr UINT8 CmosPendingKeyScanRegister = 0x6D;
inline constexpr UINT8 CmosPendingKeyCharRegister = 0x6E;

// The prompt of the first HotKeyPromptTable entry whose scan code is the
// key's, in the platform language; NULL for a NULL key, a key without an
// entry or a list that is not registered. Caller frees with FreePool.
CHAR16 *GetHotKeyPrompt(const EFI_KEY_DATA *KeyData);

// Reads registers 0x6D, 0x6E and 0x6C into the outputs (each may be NULL).
// TRUE when 0x6D or 0x6E is non-zero: a key is pending.
BOOLEAN ReadPendingHotKey(UINT8 *ScanByte, UINT8 *CharByte, UINT8 *ShiftByte);
