/*
 * Asks the HII database for the handles of all registered package lists and narrows them to those
 * with a given GUID. The database is not asked to filter by GUID, so each list is exported and its
 * leading GUID compared. Both functions query in two steps: a first call with size 0 must answer
 * EFI_BUFFER_TOO_SMALL, and a second one fills a buffer of the reported size.
 */
#include "driver/ui/HiiPackageLists.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/SafeMath.h"

EFI_HII_HANDLE *FindHiiHandlesByListGuid(const EFI_GUID *ListGuid) {
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase = gFirmwareContext.HiiDatabase;
  if (HiiDatabase == NULL) {
    return NULL;
  }
  UINTN Size = 0;
  EFI_STATUS Status = HiiDatabase->ListPackageLists(HiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    return NULL;
  }
  // The extra entry is the NULL terminator.
  UINTN BufferSize = 0;
  if (!SafeAddUintn(Size, sizeof(EFI_HII_HANDLE), &BufferSize)) {
    return NULL;
  }
  // With two 8-byte handles Size is 16 and the buffer 24 bytes; zero-filling already puts a NULL
  // after the last handle.
  EFI_HII_HANDLE *Handles = static_cast<EFI_HII_HANDLE *>(AllocateZeroPool(BufferSize));
  if (Handles == NULL) {
    return NULL;
  }
  Status = HiiDatabase->ListPackageLists(HiiDatabase, EFI_HII_PACKAGE_TYPE_ALL, NULL, &Size, Handles);
  if (EFI_ERROR(Status)) {
    FreePool(Handles);
    return NULL;
  }
  if (ListGuid == NULL) {
    return Handles;
  }

  UINTN Count = Size / sizeof(EFI_HII_HANDLE);
  UINTN Kept = 0;
  // Matches move to the front in place. Kept never passes Index, so no handle is overwritten
  // before it is read. If only the second of three matches, the array ends as second, NULL, third.
  // A list whose GUID cannot be read is dropped like one that does not match.
  for (UINTN Index = 0; Index < Count; Index++) {
    EFI_GUID Guid;
    if (!EFI_ERROR(GetPackageListGuid(Handles[Index], &Guid)) && CompareGuid(&Guid, ListGuid)) {
      Handles[Kept++] = Handles[Index];
    }
  }
  if (Kept == 0) {
    FreePool(Handles);
    return NULL;
  }
  Handles[Kept] = NULL;
  return Handles;
}

EFI_STATUS GetPackageListGuid(EFI_HII_HANDLE HiiHandle, EFI_GUID *Guid) {
  EFI_HII_DATABASE_PROTOCOL *HiiDatabase = gFirmwareContext.HiiDatabase;
  if (Guid == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (HiiDatabase == NULL) {
    return EFI_NOT_FOUND;
  }
  UINTN Size = 0;
  EFI_STATUS Status = HiiDatabase->ExportPackageLists(HiiDatabase, HiiHandle, &Size, NULL);
  if (Status != EFI_BUFFER_TOO_SMALL) {
    // Success here means an empty export, which holds no GUID.
    return EFI_ERROR(Status) ? Status : EFI_NOT_FOUND;
  }
  UINT8 *Export = static_cast<UINT8 *>(AllocatePool(Size));
  if (Export == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }
  Status = HiiDatabase->ExportPackageLists(HiiDatabase, HiiHandle, &Size,
                                           reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER *>(Export));
  if (!EFI_ERROR(Status)) {
    if (Size < sizeof(EFI_GUID)) {
      Status = EFI_NOT_FOUND;
    } else {
      CopyMem(Guid, Export, sizeof(EFI_GUID));
    }
  }
  FreePool(Export);
  return Status;
}
