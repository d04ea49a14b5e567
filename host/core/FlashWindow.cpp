#include "host/core/FlashWindow.h"

#include <sys/mman.h>

namespace qx::host {

bool mapFlashWindow() {
  static const bool mapped = [] {
    void* wanted = reinterpret_cast<void*>(kFlashWindowBase);
    void* got = mmap(wanted, kFlashWindowBytes, PROT_READ,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
    if (got == MAP_FAILED) return false;
    if (got != wanted) {  // kernels before 4.17 take the flag as a hint only
      munmap(got, kFlashWindowBytes);
      return false;
    }
    return true;
  }();
  return mapped;
}

}  // namespace qx::host
