// The refresh of the stored boot options from the devices present: stale
// auto-created and group options leave BootOrder (and QX_UefiBootOrder),
// hard-drive short-form options absorb the auto-created option of their own
// device (which waits as a parked copy), parked copies come back when their
// device does, descriptions follow the devices, and new devices get options
// appended to BootOrder.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"
#include "driver/bootopt/LoadOptionPathIndex.h"
#include "driver/bootopt/OrderRemovalBatch.h"

// TRUE when Option's optional data is exactly the 16 bytes of
// AutoCreatedOptionGuid.
BOOLEAN IsAutoCreatedOption(const BDS_LOAD_OPTION *Option);

// For each number in BootOrder whose option loads, is not BBS and is a group
// member:
//  - without BOOT_GROUP_SKIP: kept when Enum has a record of the same type,
//    description and path; otherwise an inactive option leaves the order; an
//    active one with a parked copy gets that copy back as its Boot#### when
//    the group's device is present (the copy is deleted once written), or
//    leaves the order (and the copy is deleted) when it is absent;
//  - with BOOT_GROUP_SKIP: leaves the order when the group's device is absent.
// EnumIndex, when not NULL, is an index of Enum (rebuilt when it is not
// current); without one the records are walked.
VOID CleanStaleGroupOptions(const BDS_LOAD_OPTION *Enum, UINTN EnumCount, LOAD_OPTION_PATH_INDEX *EnumIndex);

// Reconciles the stored short-form or auto-created option Nv[Index] with the
// enumerated records (see the body for the cases). Records it accounts for
// are removed from Enum and *EnumCount lowered. FALSE when an argument is
// missing, the option's Boot#### cannot be read, or no enumerated device
// lies inside the option's (expanded) path; TRUE otherwise. EnumIndex as
// for CleanStaleGroupOptions. The numbers it takes out of BootOrder join
// Removals when given (written when the caller finishes the batch), else
// leave at once.
BOOLEAN ReconcileStoredOption(BDS_LOAD_OPTION *Nv, UINTN NvCount, UINTN Index, BDS_LOAD_OPTION *Enum, UINTN *EnumCount,
                              LOAD_OPTION_PATH_INDEX *EnumIndex, ORDER_REMOVAL_BATCH *Removals);

// The refresh of the stored options against Enum, the options enumerated
// from the devices present (*EnumCount records; the caller keeps the array
// and frees it with FreeLoadOptions(Enum, *EnumCount)). Every record gets the
// auto-created mark; records may be removed. Failed writes are not retried.
// When a mark cannot be given or a stored option cannot be read (no memory,
// a device error) nothing is changed: the next refresh does the work.
// The devices and the stored options are looked up through path indexes, so
// the work grows with the number of options, not with its square.
VOID RefreshBootOptionsFrom(BDS_LOAD_OPTION *Enum, UINTN *EnumCount);

// The refresh as the platform stage calls it after connecting remote media:
// nothing happens unless the platform installed BootRefreshEnableProtocol.
// The devices are enumerated, then RefreshBootOptionsFrom runs, unless a
// device was left out of the enumeration for want of memory.
VOID RefreshBootOptions(VOID);
