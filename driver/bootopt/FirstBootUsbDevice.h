// Connecting USB towards the device of the first boot option early, while
// the platform connects only what it must.
#pragma once

#include <uefi/Uefi.h>

// With the platform mode flag set and BootMode 0, 1 or 5: connects the USB
// host controllers towards the first USB node of the first BootOrder option,
// unless "ConIn" already names a USB device.
VOID ConnectFirstBootUsbDevice(UINT32 BootMode);
