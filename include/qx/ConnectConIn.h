// Whoever needs keyboard input signals this event group while input
// consoles are connected on demand: the boot manager's member connects them.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID ConnectConInEventGroupGuid = {
    0xDB4E8151, 0x57ED, 0x4BED, {0x88, 0x33, 0x67, 0x51, 0xB5, 0xD1, 0xA8, 0xD7}};
