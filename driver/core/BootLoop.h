// The boot loop: one pass over the boot-option array, the walk that boots
// its options in order, and the group logic that tries a failed option's
// group alternatives.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// Set during a walk once a UEFI hard-disk option was attempted and failed
// (only ever FALSE -> TRUE); read by the platform's pre-boot notification.
extern BOOLEAN gUefiDiskAttempted;

// One pass: builds the boot-option array (BootNext first), walks it and
// frees it. After a successful first-pass option the boot menu is launched;
// when the second pass boots nothing (an empty array included) the platform
// is notified and the boot-failure screen shown.
VOID RunBootPass(BOOLEAN FirstPass);

// Boots the options of Options in order, with the group logic: of the
// options sharing a group key (and legacy-ness) only the first is attempted,
// then, when it fails, its alternatives. An option that is the first of its
// group is attempted even when inactive (LOAD_OPTION_ACTIVE is set in the
// array entry). TRUE when an option returned EFI_SUCCESS and the walk
// stopped before the end of the array.
BOOLEAN BootOptionsInOrder(BDS_LOAD_OPTION *Options, UINTN Count);

// Boots, in array order and whatever their LOAD_OPTION_ACTIVE bit, the
// other members of the group of Options[Index] (same group key and
// legacy-ness, a number other than OptionNumber, not BOOT_GROUP_SKIP). TRUE
// as soon as one returns EFI_SUCCESS.
BOOLEAN TryGroupAlternatives(UINTN Index, BDS_LOAD_OPTION *Options, UINTN Count, UINTN OptionNumber);
