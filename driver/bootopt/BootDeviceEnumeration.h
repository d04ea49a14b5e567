// The bootable devices present now, as candidate boot options (not yet
// stored) with descriptions built from what each device reports.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

inline constexpr CHAR16 NonBlockBootDeviceDescription[] = u"UEFI Non-Block Boot Device";

// Every block device (removable media first, then fixed; partitions
// excluded; media presence not tested), every file system without a block
// device and, when byte 0 of QX_BootOptions is 1, every load-file device, as
// active boot records without a number. Devices the platform's boot device
// filter refuses are left out. NULL with *Count 0 when there is none. When
// memory runs out the records built so far are returned.
// Caller frees with FreeLoadOptions(Array, *Count).
BDS_LOAD_OPTION *EnumerateBootOptions(UINTN *Count);

// EnumerateBootOptions, and whether every present device made it into the
// array: *Complete is FALSE when one was left out for want of memory or a
// handle search failed, so a caller that takes an absent record for an
// absent device can wait for a boot that sees them all.
BDS_LOAD_OPTION *EnumerateBootOptionsChecked(UINTN *Count, BOOLEAN *Complete);
