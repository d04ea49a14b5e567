/*
 * Compares paths and buffers byte by byte; a path is measured first, then handled as a plain
 * buffer.
 */
#include "driver/devicepath/DevicePathCompare.h"

#include "driver/devicepath/DevicePath.h"
#include "driver/lib/BaseMemory.h"

BOOLEAN IsSameDevicePath(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (A == NULL || B == NULL) {
    return FALSE;
  }
  return IsSameBuffer(A, GetDevicePathSize(A), B, GetDevicePathSize(B));
}

BOOLEAN IsSameBuffer(const VOID *A, UINTN SizeA, const VOID *B, UINTN SizeB) {
  if (A == NULL && B == NULL) {
    return TRUE;
  }
  if (SizeA != SizeB || A == NULL || B == NULL) {
    return FALSE;
  }
  // The sizes are equal here and neither pointer is NULL, so SizeA bounds both reads.
  if (SizeA == 0 || A == B) {
    return TRUE;
  }
  return CompareMem(A, B, SizeA) == 0 ? TRUE : FALSE;
}
