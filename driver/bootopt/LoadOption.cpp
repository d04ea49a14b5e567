/*
 * Fills one load-option record with its own copies of the caller's data and releases them again.
 * All arguments are checked before the record is touched, and a failed copy undoes the others
 * through the same release routine that callers use.
 */
#include "driver/bootopt/LoadOption.h"

#include "driver/devicepath/DevicePath.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/PoolMemory.h"

EFI_STATUS InitializeLoadOption(BDS_LOAD_OPTION *Entry, UINTN Number, UINT32 Type, UINT32 Attributes,
                                const CHAR16 *Description, const EFI_DEVICE_PATH_PROTOCOL *FilePath,
                                const UINT8 *OptionalData, UINT32 OptionalDataSize, const UINT8 *Trailer) {
  // Pointer and size must agree: a non-NULL OptionalData with size 0 gives FALSE != TRUE and is
  // rejected.
  if (Entry == NULL || Description == NULL || FilePath == NULL ||
      (OptionalData == NULL) != (OptionalDataSize == 0) || GetDevicePathSize(FilePath) == 0) {
    return EFI_INVALID_PARAMETER;
  }

  // Buffers already held by Entry are overwritten here, not freed, so release a live record first.
  ZeroMem(Entry, sizeof(*Entry));
  Entry->OptionNumber = Number;
  Entry->OptionType = Type;
  Entry->Attributes = Attributes;
  Entry->Description = AllocateCopyString(Description);
  Entry->FilePath = DuplicateDevicePath(FilePath);
  if (OptionalDataSize > 0) {
    Entry->OptionalData = static_cast<UINT8 *>(AllocateCopyPool(OptionalDataSize, OptionalData));
    Entry->OptionalDataSize = OptionalDataSize;
  }
  if (Entry->Description == NULL || Entry->FilePath == NULL ||
      (OptionalDataSize > 0 && Entry->OptionalData == NULL)) {
    FreeLoadOption(Entry);
    ZeroMem(Entry, sizeof(*Entry));
    return EFI_OUT_OF_RESOURCES;
  }

  // Without a trailer GroupFlags keeps the 0 from ZeroMem.
  if (Trailer != NULL) {
    Entry->GroupFlags = ReadUnaligned32(Trailer);
  }
  Entry->TrailerTag = LoadOptionTrailerTag;
  return EFI_SUCCESS;
}

VOID FreeLoadOption(BDS_LOAD_OPTION *Entry) {
  if (Entry == NULL) {
    return;
  }
  FreePool(Entry->Description);
  FreePool(Entry->FilePath);
  FreePool(Entry->OptionalData);
  Entry->Description = NULL;
  Entry->FilePath = NULL;
  Entry->OptionalData = NULL;
}
