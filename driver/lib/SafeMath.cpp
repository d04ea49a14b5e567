#include "driver/lib/SafeMath.h"

BOOLEAN SafeAddUintn(UINTN A, UINTN B, UINTN *Result) {
  if (__builtin_add_overflow(A, B, Result)) {
    *Result = 0;
    return FALSE;
  }
  return TRUE;
}

BOOLEAN SafeSubUintn(UINTN A, UINTN B, UINTN *Result) {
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
