#include "driver/boot/HotKeyLaunchers.h"

VOID EnterBootMenu(VOID) {
  // Stage not built yet: the boot menu is not started.
}
