// The platform setup program's prioritised boot lists, QX_UefiBootOrder and
// QX_LegacyBootOrder: 104 bytes each, packed, little-endian.
//
//   0     2   Count          used slots, 0 to 25
//   2     25  Positions      1-based slot indexes; the first Count places hold
//                            a permutation of 1..Count, the others 0
//   27    50  OptionNumbers  UINT16 per slot, the Boot#### number
//   77    1   ListEnabled    non-zero: the list as a whole is enabled
//   78    1   (kept as stored)
//   79    25  EntryEnabled   per slot, 0 = the option is disabled
//
// The struct documents and checks the layout; the bytes are read and written
// through the offsets below, never through the struct.
#pragma once

#include <stddef.h>

#include <uefi/Uefi.h>

inline constexpr UINTN BootOrderListSlots = 25;

#pragma pack(push, 1)
struct QX_BOOT_ORDER_LIST {
  UINT16 Count;
  UINT8 Positions[BootOrderListSlots];
  UINT16 OptionNumbers[BootOrderListSlots];
  UINT8 ListEnabled;
  UINT8 Reserved;
  UINT8 EntryEnabled[BootOrderListSlots];
};
#pragma pack(pop)
static_assert(sizeof(QX_BOOT_ORDER_LIST) == 104, "boot order list layout");
static_assert(offsetof(QX_BOOT_ORDER_LIST, Positions) == 2, "boot order list layout");
static_assert(offsetof(QX_BOOT_ORDER_LIST, OptionNumbers) == 27, "boot order list layout");
static_assert(offsetof(QX_BOOT_ORDER_LIST, ListEnabled) == 0x4D, "boot order list layout");
static_assert(offsetof(QX_BOOT_ORDER_LIST, EntryEnabled) == 79, "boot order list layout");

inline constexpr UINTN BootOrderListSize = sizeof(QX_BOOT_ORDER_LIST);
inline constexpr UINTN BootOrderListCountOffset = offsetof(QX_BOOT_ORDER_LIST, Count);
inline constexpr UINTN BootOrderListPositionsOffset = offsetof(QX_BOOT_ORDER_LIST, Positions);
inline constexpr UINTN BootOrderListNumbersOffset = offsetof(QX_BOOT_ORDER_LIST, OptionNumbers);
inline constexpr UINTN BootOrderListEnabledOffset = offsetof(QX_BOOT_ORDER_LIST, ListEnabled);
inline constexpr UINTN BootOrderListEntryEnabledOffset = offsetof(QX_BOOT_ORDER_LIST, EntryEnabled);

// The option number stored in Slot (0-based, below BootOrderListSlots).
UINT16 BootOrderListOptionNumber(const UINT8 (&List)[BootOrderListSize], UINTN Slot);

// The slot (0-based, among the first Count) that lists Number, or -1 when
// none does or the stored Count exceeds 25.
INTN BootOrderListSlotOf(const UINT8 (&List)[BootOrderListSize], UINT16 Number);

// Removes Number from the list: the later option numbers and their
// EntryEnabled bytes move down one slot; the position value slot + 1 leaves
// the position list (later positions move down, the last used place becomes
// 0); Count drops by one; every remaining position greater than the slot's
// 0-based index is lowered by one. Returns FALSE, with List unchanged, when
// Number is not listed.
BOOLEAN BootOrderListRemoveOption(UINT8 (&List)[BootOrderListSize], UINT16 Number);
