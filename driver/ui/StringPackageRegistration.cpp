/*
 * Flattens a variable number of string arrays into one HII package list in two passes over the
 * same arguments. The first pass checks and sums the array lengths, so the buffer can be allocated
 * once at its exact size; the second copies the packages in. The arrays must not change between
 * the passes, because the copy relies on the checked lengths.
 */
#include "driver/ui/StringPackageRegistration.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

// GUID and PackageLength in front, the END package header behind.
static constexpr UINTN PackageListOverhead = sizeof(EFI_GUID) + sizeof(UINT32) + sizeof(UINT32);
static constexpr UINTN ArrayLengthSize = sizeof(UINT32);
// The package length sits in the low 24 bits and the type in the top 8.
static constexpr UINT32 EndPackageHeader = 4u | (static_cast<UINT32>(EFI_HII_PACKAGE_END) << 24);

// The bytes of packages the arrays hold together; FALSE for a malformed
// array or a sum that overflows.
static BOOLEAN SumPackageBytes(const UINT8 *First, __builtin_va_list Arrays, UINTN *Sum) {
  *Sum = 0;
  for (const UINT8 *Array = First; Array != NULL; Array = __builtin_va_arg(Arrays, const UINT8 *)) {
    UINT32 ArrayLength = ReadUnaligned32(Array);
    // A length below 4 would wrap the subtraction to a huge count.
    if (ArrayLength < ArrayLengthSize || !SafeAddUintn(*Sum, ArrayLength - ArrayLengthSize, Sum)) {
      return FALSE;
    }
  }
  return TRUE;
}

EFI_HII_HANDLE RegisterStringPackages(const EFI_GUID *ListGuid, EFI_HANDLE DeviceHandle, ...) {
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase = gFirmwareContext.HiiDatabase;
  if (ListGuid == NULL || HiiDatabase == NULL) {
    return NULL;
  }

  __builtin_va_list Arguments;
  __builtin_va_start(Arguments, DeviceHandle);
  const UINT8 *First = __builtin_va_arg(Arguments, const UINT8 *);
  __builtin_va_list Walk;
  // The summing pass uses up its argument list, so it gets a copy; Arguments stays just behind
  // First for the copy loop.
  __builtin_va_copy(Walk, Arguments);
  UINTN PackageBytes = 0;
  BOOLEAN WellFormed = First != NULL && SumPackageBytes(First, Walk, &PackageBytes);
  __builtin_va_end(Walk);

  UINTN ListSize = 0;
  if (!WellFormed || PackageBytes == 0 || !SafeAddUintn(PackageBytes, PackageListOverhead, &ListSize) ||
      ListSize > MAX_UINT32) {
    __builtin_va_end(Arguments);
    return NULL;
  }
  UINT8 *PackageList = static_cast<UINT8 *>(AllocateZeroPool(ListSize));
  if (PackageList == NULL) {
    __builtin_va_end(Arguments);
    return NULL;
  }

  CopyMem(PackageList, ListGuid, sizeof(EFI_GUID));
  WriteUnaligned32(PackageList + sizeof(EFI_GUID), static_cast<UINT32>(ListSize));
  UINTN Offset = sizeof(EFI_GUID) + sizeof(UINT32);
  for (const UINT8 *Array = First; Array != NULL; Array = __builtin_va_arg(Arguments, const UINT8 *)) {
    UINTN Bytes = ReadUnaligned32(Array) - ArrayLengthSize;
    CopyMem(PackageList + Offset, Array + ArrayLengthSize, Bytes);
    Offset += Bytes;
  }
  __builtin_va_end(Arguments);
  // Offset is now ListSize - 4: ArrayLengths 104 and 54 give 150 package bytes, a ListSize of 174
  // and this header at 170.
  WriteUnaligned32(PackageList + Offset, EndPackageHeader);

  EFI_HII_HANDLE HiiHandle = NULL;
  EFI_STATUS Status = HiiDatabase->NewPackageList(
      HiiDatabase, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(PackageList), DeviceHandle, &HiiHandle);
  FreePool(PackageList);
  return EFI_ERROR(Status) ? NULL : HiiHandle;
}
