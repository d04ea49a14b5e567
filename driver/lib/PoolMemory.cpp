/*
 * Wraps the boot services' pool calls and turns a failed status into a NULL pointer. The zeroing,
 * copying and resizing variants all go through AllocatePool, so its check of gBS covers them too.
 */
#include "driver/lib/PoolMemory.h"

#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"

VOID *AllocatePool(UINTN Size) {
  if (gBS == NULL) {
    return NULL;
  }
  VOID *Buffer = NULL;
  if (EFI_ERROR(gBS->AllocatePool(EfiBootServicesData, Size, &Buffer))) {
    return NULL;
  }
  return Buffer;
}

VOID *AllocateZeroPool(UINTN Size) {
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != NULL) {
    ZeroMem(Buffer, Size);
  }
  return Buffer;
}

VOID *AllocateCopyPool(UINTN Size, const VOID *Source) {
  if (Source == NULL) {
    return NULL;
  }
  VOID *Buffer = AllocatePool(Size);
  if (Buffer != NULL) {
    CopyMem(Buffer, Source, Size);
  }
  return Buffer;
}

VOID *ReallocatePool(UINTN OldSize, UINTN NewSize, VOID *OldBuffer) {
  VOID *Buffer = AllocateZeroPool(NewSize);
  if (Buffer == NULL) {
    return NULL;
  }
  // The old buffer is released only once its replacement exists and is filled. Shrinking from 16
  // to 8 bytes copies 8; growing from 8 to 16 copies 8 and leaves the other 8 zero.
  if (OldBuffer != NULL) {
    CopyMem(Buffer, OldBuffer, OldSize < NewSize ? OldSize : NewSize);
    FreePool(OldBuffer);
  }
  return Buffer;
}

VOID FreePool(VOID *Buffer) {
  if (Buffer != NULL && gBS != NULL) {
    gBS->FreePool(Buffer);
  }
}
