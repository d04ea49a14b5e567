// Loading and starting the Driver#### options before the consoles come up.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// For each active entry, in array order: connects the controllers along its
// FilePath, loads the image (BootPolicy FALSE), unloads it with Exit when it
// is not a boot- or runtime-services driver, otherwise starts it with the
// entry's optional data as load options under the watchdog; the StartImage
// result goes to the entry's Status. When an active entry asks for
// LOAD_OPTION_FORCE_RECONNECT, every handle is disconnected and every
// controller connected again after the last entry.
VOID LoadDriverOptions(BDS_LOAD_OPTION *Options, UINTN Count);
