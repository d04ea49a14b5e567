// The option array: Boot#### or Driver#### options in the order their order
// variable lists them, with the BootNext option first when asked for. Arrays
// are contiguous BDS_LOAD_OPTION records in one pool buffer.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"
#include "driver/lib/BdsCompiler.h"

// Builds the array of Type's options (LoadOptionTypeBoot or
// LoadOptionTypeDriver) from "BootOrder" or "DriverOrder".
//
// With HandleBootNext and boot type, a present "BootNext" (its first UINT16)
// comes first: it is kept in the volatile "BootNextTempVariable" of the
// platform namespace and, once that is written, "BootNext" is deleted; when
// "BootNext" is absent the value kept there is used, so every array built in
// the same boot starts with that option. Every record whose number equals the
// BootNext value has IsBootNext set. A BootNext shorter than 2 bytes is
// ignored and left in place.
//
// A number whose variable is absent or malformed is removed from the order
// variable (and from QX_UefiBootOrder) and skipped; one that cannot be read
// for want of memory or for a device error is skipped but stays listed.
//
// Returns NULL with *Count 0 when Count is NULL, Type is invalid, there is
// neither an order nor a BootNext value, no option could be parsed, or the
// pool is exhausted (then no number is removed from any order). Otherwise
// *Count is the number of records. Caller frees with FreeLoadOptions.
BDS_LOAD_OPTION *GetLoadOptions(UINTN *Count, UINT32 Type, BOOLEAN HandleBootNext);

// GetLoadOptions that also tells whether the array holds every listed option
// that exists: *Complete is FALSE when the order variable or a listed option
// could not be read for want of memory or for a device error, or the array
// could not be allocated. A caller that acts on what is missing from the
// array (adds options for devices without one) must not when it is FALSE.
// NULL with *Count 0 when Complete is NULL.
BDS_LOAD_OPTION *GetLoadOptionsChecked(UINTN *Count, UINT32 Type, BOOLEAN HandleBootNext, BOOLEAN *Complete);

// FreeLoadOption on each of the Count records, then frees the array.
// EFI_NOT_FOUND for a NULL Array, EFI_SUCCESS otherwise.
BDS_NODISCARD EFI_STATUS FreeLoadOptions(BDS_LOAD_OPTION *Array, UINTN Count);

// FreeLoadOption on record Index, moves the later records down by one and
// clears the vacated last record; the caller decrements its count. Nothing
// happens when Array is NULL or Index is not below Count.
VOID RemoveLoadOptionAt(BDS_LOAD_OPTION *Array, UINTN Count, UINTN Index);

// The index of the first record that matches Option in OptionType,
// Description (exact), FilePath (same bytes), OptionalDataSize, OptionalData
// and, when CompareAttributes is TRUE, all 32 bits of Attributes; -1 when
// none does, Count is 0, or Option or Array is NULL.
INTN FindLoadOption(const BDS_LOAD_OPTION *Option, const BDS_LOAD_OPTION *Array, UINTN Count,
                    BOOLEAN CompareAttributes);

// Removes (RemoveLoadOptionAt) the first record with the same Description
// and FilePath bytes as Option and decrements *Count; TRUE when one was
// removed, FALSE when none matched or an argument is NULL.
BOOLEAN RemoveMatchingLoadOption(const BDS_LOAD_OPTION *Option, BDS_LOAD_OPTION *Array, UINTN *Count);
