// Byte comparisons of device paths and other buffers.
#pragma once

#include <uefi/Uefi.h>

// TRUE when GetDevicePathSize gives the same value for A and B and their bytes
// are equal; FALSE when either is NULL. Two invalid (size 0) paths are equal.
BOOLEAN IsSameDevicePath(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// TRUE when both buffers are NULL, or when the sizes are equal and the buffers
// are the same, the size is 0 or the bytes are equal. FALSE when the sizes
// differ or exactly one buffer is NULL.
BOOLEAN IsSameBuffer(const VOID *A, UINTN SizeA, const VOID *B, UINTN SizeB);
