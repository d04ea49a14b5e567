/*
 * Maps the flash window read-only; a function-local static remembers success or failure alike.
 */
#include "host/core/FlashWindow.h"

#include <sys/mman.h>

#include "host/core/FixedMapping.h"

namespace qx::host {

bool mapFlashWindow() {
  static const bool mapped = mapFixedAnonymous(kFlashWindowBase, kFlashWindowBytes, PROT_READ) != nullptr;
  return mapped;
}

}  // namespace qx::host
