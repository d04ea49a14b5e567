// Admission of a boot option by the maker's boot lists and device-class
// switches (the boot-order settings cache), and the option-class tests it is
// built on. Admission never consults BootOrder.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// Legacy (BBS) options: the path starts with a BBS node; its DeviceType is
// the UINT16 at byte 4 of the node, the device code the first UINT16 of the
// option's optional data.
BOOLEAN IsBbsBootOption(const BDS_LOAD_OPTION *Option);
// The DeviceType of a BBS option; 0 for other options or a node too short.
UINT16 BbsDeviceType(const BDS_LOAD_OPTION *Option);
// TRUE for a BBS option of the embedded-network DeviceType (6).
BOOLEAN IsBbsEmbeddedNetworkOption(const BDS_LOAD_OPTION *Option);
// The device code of a BBS option; 0 when it has fewer than 2 bytes of
// optional data.
UINT16 BbsDeviceCode(const BDS_LOAD_OPTION *Option);

// TRUE when Option is a USB boot option: a BBS option with device code 0x12,
// 0x13 or 0x14; any other option whose path holds a USB node (3/5) or a USB
// class node (3/0x0F).
BOOLEAN IsUsbBootOption(const BDS_LOAD_OPTION *Option);

// TRUE when Option's device class (GroupFlags & 0x7F8) is exactly the
// removable class 0x8 and it is not a USB option, not a BBS embedded-network
// option (DeviceType 6) and not a network option.
BOOLEAN IsRemovableClassOption(const BDS_LOAD_OPTION *Option);

// TRUE when the cached list of Option's kind (the legacy list for BBS
// options, the UEFI list otherwise) lists Option's number with EntryEnabled
// 0. FALSE when the cache is not loaded, the list is empty or does not list
// the number.
BOOLEAN IsOptionDisabledInList(const BDS_LOAD_OPTION *Option);

// Admission: TRUE when Option may be booted. In this order:
//  1. unless Option is of the application category (Attributes 0x100), the
//     cache must be loaded and the list of its kind enabled (ListEnabled);
//  2. the list must not disable it (IsOptionDisabledInList);
//  3. a USB option needs QX_BootOptions byte 5 non-zero unless it is a
//     network option or a BBS embedded-network option; a removable-class
//     option needs byte 4 non-zero;
//  4. an option carrying the trailer tag must not have BOOT_OPTION_EXCLUDED.
// FALSE for a NULL Option.
BOOLEAN IsBootOptionAllowed(const BDS_LOAD_OPTION *Option);
