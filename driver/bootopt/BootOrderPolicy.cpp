#include "driver/bootopt/BootOrderPolicy.h"

BOOLEAN LoadBootOrderSettings(BOOLEAN Reload) {
  // Stage not built yet: the cache is never loaded.
  return FALSE;
}

BOOLEAN IsUefiBootListEnabled(VOID) {
  // Stage not built yet: without a cache there is no enabled list.
  return FALSE;
}

BOOLEAN IsBootOptionAllowed(const BDS_LOAD_OPTION *Option) {
  // Stage not built yet: every option is admitted.
  return TRUE;
}

BOOLEAN IsOptionDisabledInList(const BDS_LOAD_OPTION *Option) {
  // Stage not built yet: without a cache no option is disabled.
  return FALSE;
}

BOOLEAN IsBitLockerBootOption(const BDS_LOAD_OPTION *Option) {
  // Stage not built yet: no disk is recognised as BitLocker-encrypted.
  return FALSE;
}
