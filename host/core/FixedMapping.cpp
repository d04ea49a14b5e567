#include "host/core/FixedMapping.h"

#include <sys/mman.h>

namespace qx::host {

void* mapFixedAnonymous(uint64_t address, uint64_t bytes, int protection) {
  void* wanted = reinterpret_cast<void*>(address);
  void* got = mmap(wanted, bytes, protection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
  if (got == MAP_FAILED) return nullptr;
  if (got != wanted) {  // kernels before 4.17 take the flag as a hint only
    munmap(got, bytes);
    return nullptr;
  }
  return got;
}

}  // namespace qx::host
