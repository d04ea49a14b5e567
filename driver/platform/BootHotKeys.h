// Boot-time hot keys and the platform's boot-time policy.
#pragma once

#include <uefi/Uefi.h>

// The hot-key stage of the main sequence: closes the hot-key window and acts
// on the key pressed and on the platform's requests. Always 0xFFFFFFFF.
// Not built: registers and acts on no key; returns 0xFFFFFFFF.
UINT32 HotKeyStage(VOID);
