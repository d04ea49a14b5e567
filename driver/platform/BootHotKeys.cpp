#include "driver/platform/BootHotKeys.h"

UINT32 HotKeyStage(VOID) {
  // Stage not built yet: no key is registered, so none is acted on.
  return 0xFFFFFFFF;
}
