/*
 * Decides whether a stored boot option may be used, from its own record and the cached platform
 * settings. IsBootOptionAllowed is the gate: it applies the boot order list for the option's kind
 * (BBS or not), then the USB or removable switch, then the option's exclusion flag, and one
 * refusal is enough. The other functions sort options by device path, BBS data and group flags for
 * it.
 */
#include "driver/bootopt/BootOptionAdmission.h"

#include <uefi/GlobalVariable.h>

#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/BootOrderSettings.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"

// Byte of the BBS node holding its DeviceType.
static constexpr UINTN BbsDeviceTypeOffset = 4;

static constexpr UINT16 UsbDeviceCodeFirst = 0x12;
static constexpr UINT16 UsbDeviceCodeLast = 0x14;

// QX_BootOptions bytes.
static constexpr UINTN RemovableBootAllowedByte = 4;
static constexpr UINTN UsbBootAllowedByte = 5;

BOOLEAN IsBbsBootOption(const BDS_LOAD_OPTION *Option) {
  return Option != NULL && IsLegacyBootPath(Option->FilePath) ? TRUE : FALSE;
}

// The node must reach byte 6 (offset 4 plus 2) before the type is read. 0 stands for an option
// that isn't BBS or a node that is too short.
UINT16 BbsDeviceType(const BDS_LOAD_OPTION *Option) {
  if (!IsBbsBootOption(Option) || DevicePathNodeLength(Option->FilePath) < BbsDeviceTypeOffset + sizeof(UINT16)) {
    return 0;
  }
  return ReadUnaligned16(reinterpret_cast<const UINT8 *>(Option->FilePath) + BbsDeviceTypeOffset);
}

BOOLEAN IsBbsEmbeddedNetworkOption(const BDS_LOAD_OPTION *Option) {
  return IsBbsBootOption(Option) && BbsDeviceType(Option) == BBS_TYPE_EMBEDDED_NETWORK ? TRUE : FALSE;
}

// Does not test for a BBS option itself; IsUsbBootOption does so first. The 0 for missing data
// lies outside the USB range 0x12 to 0x14.
UINT16 BbsDeviceCode(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL || Option->OptionalData == NULL || Option->OptionalDataSize < sizeof(UINT16)) {
    return 0;
  }
  return ReadUnaligned16(Option->OptionalData);
}

BOOLEAN IsUsbBootOption(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return FALSE;
  }
  if (IsBbsBootOption(Option)) {
    UINT16 Code = BbsDeviceCode(Option);
    return Code >= UsbDeviceCodeFirst && Code <= UsbDeviceCodeLast ? TRUE : FALSE;
  }
  return HasUsbNode(Option->FilePath) ||
                 FindDevicePathNode(Option->FilePath, MESSAGING_DEVICE_PATH, MSG_USB_CLASS_DP) != NULL
             ? TRUE
             : FALSE;
}

// USB and network options are taken out even when flagged removable, so the removable switch
// doesn't govern them.
BOOLEAN IsRemovableClassOption(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL || (Option->GroupFlags & BOOT_DEVICE_CLASS_MASK) != BOOT_DEVICE_CLASS_REMOVABLE) {
    return FALSE;
  }
  return !IsUsbBootOption(Option) && !IsBbsEmbeddedNetworkOption(Option) && !IsNetworkDevicePath(Option->FilePath)
             ? TRUE
             : FALSE;
}

BOOLEAN IsOptionDisabledInList(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return FALSE;
  }
  const UINT8 *Cached = CachedBootOrderList(IsBbsBootOption(Option));
  // Without a list, or without an entry in it, the option counts as not disabled.
  if (Cached == NULL) {
    return FALSE;
  }
  const UINT8(&List)[BootOrderListSize] = *reinterpret_cast<const UINT8(*)[BootOrderListSize]>(Cached);
  INTN Slot = BootOrderListSlotOf(List, static_cast<UINT16>(Option->OptionNumber));
  if (Slot < 0) {
    return FALSE;
  }
  return List[BootOrderListEntryEnabledOffset + static_cast<UINTN>(Slot)] == 0 ? TRUE : FALSE;
}

BOOLEAN IsBootOptionAllowed(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL) {
    return FALSE;
  }
  // Here a missing list refuses the option, unlike in IsOptionDisabledInList. Options with the APP
  // bit skip this list-wide switch but can still be disabled by their own entry.
  if ((Option->Attributes & LOAD_OPTION_CATEGORY_APP) == 0) {
    const UINT8 *List = CachedBootOrderList(IsBbsBootOption(Option));
    if (List == NULL || List[BootOrderListEnabledOffset] == 0) {
      return FALSE;
    }
  }
  if (IsOptionDisabledInList(Option)) {
    return FALSE;
  }
  if (IsUsbBootOption(Option)) {
    // Booting from a network over a USB adapter is exempt from the USB switch.
    if (CachedBootOptionsByte(UsbBootAllowedByte) == 0 && !IsNetworkDevicePath(Option->FilePath) &&
        !IsBbsEmbeddedNetworkOption(Option)) {
      return FALSE;
    }
  } else if (IsRemovableClassOption(Option)) {
    if (CachedBootOptionsByte(RemovableBootAllowedByte) == 0) {
      return FALSE;
    }
  }
  // The exclusion flag counts only when the trailer tag matches.
  if (Option->TrailerTag == LoadOptionTrailerTag && (Option->GroupFlags & BOOT_OPTION_EXCLUDED) != 0) {
    return FALSE;
  }
  return TRUE;
}
