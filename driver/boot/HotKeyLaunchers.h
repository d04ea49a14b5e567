// The handlers of the boot-time hot keys, each opening one function of the
// firmware menu application.
#pragma once

#include <uefi/Uefi.h>

// F9: the boot menu (launch code 0x00F9). Not built: starts nothing.
VOID EnterBootMenu(VOID);
