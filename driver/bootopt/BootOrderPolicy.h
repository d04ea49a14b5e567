// The maker's boot-order policy: the setup program's boot lists
// (QX_UefiBootOrder, QX_LegacyBootOrder) and device-class switches
// (QX_BootOptions) are the master of priority and admission, and BootOrder
// follows them. This header holds the sort key of an option and the
// BootOrder re-sort; the settings cache, admission, the refresh and the
// BitLocker test have headers of their own, included here for the callers of
// the policy.
//
// The lists are outside input: a list variable shorter than its 104 bytes is
// read as if the missing bytes were 0, a longer one by its first 104 bytes,
// and a list whose Count exceeds its 25 slots lists nothing.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/BootOrderPolicyBitLocker.h"
#include "driver/bootopt/BootOrderSettings.h"
#include "driver/bootopt/LoadOption.h"
#include "driver/lib/BdsCompiler.h"

// Priorities of options no list names.
inline constexpr UINTN UnlistedLegacyBootPriority = 99;
inline constexpr UINTN UnlistedUefiBootPriority = 100;

// The sort key of Option; the lists are read afresh on every call.
//  - legacy (BBS) option: 99 when it has no optional data, QX_LegacyBootOrder
//    cannot be read or does not list it; listed in slot k: k plus the Count
//    of QX_UefiBootOrder when that can be read, else k;
//  - any other option: 100 when QX_UefiBootOrder cannot be read, is empty or
//    does not list it; listed in slot k: k.
// A NULL Option sorts last (100).
UINTN GetBootPriority(const BDS_LOAD_OPTION *Option);

// Re-sorts BootOrder by GetBootPriority (a stable insertion sort of the
// stored boot options; BootNext is neither used nor touched) and writes it
// with attributes 0x7. Nothing is written when BootOrder already holds
// exactly that order, when no option could be read at all, or when an option
// BootOrder lists could not be read this time (for want of memory or a device
// error), which a sort would move behind the others for good.
// Returns EFI_NOT_FOUND when there is no option, EFI_OUT_OF_RESOURCES when
// the pool is exhausted or an option could not be read, otherwise the write
// status (EFI_SUCCESS when no write was needed).
BDS_NODISCARD EFI_STATUS SortBootOrder(VOID);
