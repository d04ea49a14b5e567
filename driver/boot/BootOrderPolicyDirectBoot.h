// The direct class boots of the hot-key stage: every listed network option,
// or every listed fixed or removable disk option, booted in list order
// without going through BootOrder.
#pragma once

#include <uefi/Uefi.h>

// Reloads the boot-order settings cache; when it loads, boots (after
// clearing the screen) each network option the enabled UEFI list names, in
// slot order, then each BBS embedded-network option the enabled legacy list
// names.
VOID BootNetworkOptions(VOID);

// Reloads the cache and boots, in slot order, the admitted non-USB options of
// the enabled UEFI list whose Block I/O device (found through the path, or
// through the full path of a hard-drive short form) has RemovableMedia equal
// to Removable. For fixed disks (Removable FALSE), when a listed option of
// the fixed-disk class was seen, FixedDiskBootEventGroup is signalled once
// afterwards. Then the admitted non-USB options of the enabled legacy list:
// CD-ROMs (DeviceType 3) when Removable, hard disks (DeviceType 2) with
// device codes 1..8 otherwise; and in either case any other option with a
// device code 21..28 that is not an embedded-network option.
VOID BootDiskOptions(BOOLEAN Removable);
