// Maintenance of the order variables "BootOrder" and "DriverOrder" (arrays of
// UINT16 option numbers, attributes 0x7) and the option-number list of
// QX_UefiBootOrder that mirrors them.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"
#include "driver/lib/BdsCompiler.h"

// Removes the first occurrence of the low 16 bits of Number from order
// variable OrderName (global namespace) and from QX_UefiBootOrder (platform
// namespace) when that variable holds exactly its 104 bytes and lists it; a
// missing or malformed list is left alone. The list is written first, then
// the order two bytes shorter (deleted when it becomes empty), so that an
// interrupted removal leaves the number in the order for the next pass. The
// Boot#### or Driver#### variable itself stays.
// EFI_NOT_FOUND when the order is absent, empty or does not list Number;
// otherwise the status of the order write.
BDS_NODISCARD EFI_STATUS RemoveFromOrder(const CHAR16 *OrderName, UINTN Number);

// The same as RemoveFromOrder(OrderName, Numbers[i]) for each of the Count
// numbers in turn, but with at most one write of the order and one of
// QX_UefiBootOrder, so that pruning many stale numbers spends one flash
// write, not one per number. EFI_NOT_FOUND when the order lists none of
// them (or is absent), EFI_OUT_OF_RESOURCES when no working memory could be
// had (nothing is written), otherwise the status of the order write.
BDS_NODISCARD EFI_STATUS RemoveNumbersFromOrder(const CHAR16 *OrderName, const UINT16 *Numbers, UINTN Count);

// RemoveFromOrder("BootOrder" or "DriverOrder", Number).
// EFI_INVALID_PARAMETER when Type is not LoadOptionTypeBoot or
// LoadOptionTypeDriver, or Number is 0x10000 or more.
BDS_NODISCARD EFI_STATUS DeleteLoadOptionFromOrder(UINTN Number, UINT32 Type);

// Gives Entry a number when it has none (the lowest free number of its order
// variable; Entry->OptionNumber is updated), lists it at the end of its order
// variable and writes its Boot####/Driver#### variable. When that last write
// fails, the number is taken out of the order again.
//  - EFI_INVALID_PARAMETER: Entry NULL or its type invalid;
//  - the error of finding a free number;
//  - EFI_ALREADY_STARTED: the order already lists the number; nothing written;
//  - the read error of an order that exists but cannot be read (other than
//    EFI_NOT_FOUND); nothing written;
//  - EFI_OUT_OF_RESOURCES: no buffer for the new order;
//  - the status of the order write when it fails, else that of the option write.
BDS_NODISCARD EFI_STATUS AddLoadOptionVariable(BDS_LOAD_OPTION *Entry);
