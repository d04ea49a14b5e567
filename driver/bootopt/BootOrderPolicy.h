// The maker's boot-order policy: the cached boot-order settings, admission of
// an option for booting, and the disk tests booting relies on.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// Loads the boot-order settings cache (QX_LegacyBootOrder, QX_UefiBootOrder,
// QX_BootOptions); Reload drops the cached copies first. TRUE when the cache
// is loaded.
BOOLEAN LoadBootOrderSettings(BOOLEAN Reload);

// TRUE when the cache is loaded and its QX_UefiBootOrder enables the UEFI
// boot list as a whole (ListEnabled, byte 0x4D, non-zero).
BOOLEAN IsUefiBootListEnabled(VOID);

// Admission: TRUE when Option may be booted.
BOOLEAN IsBootOptionAllowed(const BDS_LOAD_OPTION *Option);

// TRUE when the cached boot list of Option's kind lists it as disabled.
BOOLEAN IsOptionDisabledInList(const BDS_LOAD_OPTION *Option);

// TRUE when Option boots from a non-removable disk holding a
// BitLocker-encrypted volume.
BOOLEAN IsBitLockerBootOption(const BDS_LOAD_OPTION *Option);
