/*
 * Does unsigned arithmetic that reports overflow instead of wrapping silently. The compiler
 * builtins store the wrapped value even when they signal overflow, so each failure path overwrites
 * it with a fixed value before returning.
 */
#include "driver/lib/SafeMath.h"

BOOLEAN SafeAddUintn(UINTN A, UINTN B, UINTN *Result) {
  if (__builtin_add_overflow(A, B, Result)) {
    *Result = 0;
    return FALSE;
  }
  return TRUE;
}

BOOLEAN SafeSubUintn(UINTN A, UINTN B, UINTN *Result) {
  // Compared first because unsigned subtraction would wrap: 3 - 5 would give a huge size.
  if (B > A) {
    *Result = 0;
    return FALSE;
  }
  *Result = A - B;
  return TRUE;
}

BOOLEAN SafeMultUintn(UINTN A, UINTN B, UINTN *Result) {
  if (__builtin_mul_overflow(A, B, Result)) {
    *Result = 0;
    return FALSE;
  }
  return TRUE;
}

EFI_STATUS MultiplyUint32(UINT32 A, UINT32 B, UINT32 *Result) {
  if (Result == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  if (__builtin_mul_overflow(A, B, Result)) {
    *Result = 0xFFFFFFFF;
    return EFI_BUFFER_TOO_SMALL;
  }
  return EFI_SUCCESS;
}
