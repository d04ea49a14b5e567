// The boot-order settings cache: the maker's boot lists (QX_LegacyBootOrder,
// QX_UefiBootOrder) and device-class switches (QX_BootOptions), read once
// per boot for admission and the policy.
//
// The lists are outside input: a list variable of another size than its 104
// bytes counts as absent, and a list whose Count exceeds its 25 slots lists
// nothing.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/BootOrderList.h"

// Loads the boot-order settings cache (QX_LegacyBootOrder, QX_UefiBootOrder,
// QX_BootOptions of the platform namespace); Reload drops the cached copies
// first. The cache counts as loaded only when all three variables could be
// read and hold data. TRUE when the cache is loaded.
BOOLEAN LoadBootOrderSettings(BOOLEAN Reload);

// Drops the cache without reading anything (a new boot starts unloaded).
VOID ClearBootOrderSettings(VOID);

// The cached list (104 bytes), or NULL when the cache is not loaded.
const UINT8 *CachedBootOrderList(BOOLEAN Legacy);

// Byte Index of the cached QX_BootOptions; 0 when the cache is not loaded or
// the variable is shorter.
UINT8 CachedBootOptionsByte(UINTN Index);

// TRUE when the cache is loaded and its QX_UefiBootOrder enables the UEFI
// boot list as a whole (ListEnabled, byte 0x4D, non-zero).
BOOLEAN IsUefiBootListEnabled(VOID);

// Reads list variable Name (platform namespace) into List, which it must
// fill exactly (104 bytes); FALSE, with List zeroed, for a variable of
// another size, absent or unreadable.
BOOLEAN ReadBootOrderList(const CHAR16 *Name, UINT8 (&List)[BootOrderListSize]);

// The Count of List, limited to its 25 slots.
UINTN BootOrderListUsedSlots(const UINT8 (&List)[BootOrderListSize]);
