// The two language tools every part of the driver uses: a status that may
// not be dropped unseen, and the check of an internal invariant.
#pragma once

// On every routine that returns EFI_STATUS: a caller that ignores the status
// is told so by the compiler. A caller that means to drop it writes
// (VOID)Call(...) with a comment saying why.
#define BDS_NODISCARD [[nodiscard]]

// An internal invariant (a walk over a path already validated, an index into
// an array, an out-pointer the code itself passes). It traps in host, test
// and fuzz builds and compiles to nothing in the firmware build
// (QXBDS_FIRMWARE_BUILD), where the condition is not evaluated (so it must
// have no side effects). Errors of a caller are not invariants: those keep
// returning EFI_INVALID_PARAMETER.
#if defined(QXBDS_FIRMWARE_BUILD)
#define BDS_ASSERT(Condition) ((void)sizeof(!(Condition)))
#else
#define BDS_ASSERT(Condition) \
  do {                        \
    if (!(Condition)) {       \
      __builtin_trap();       \
    }                         \
  } while (0)
#endif
