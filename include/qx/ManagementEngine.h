// The GUID HOB in which earlier boot phases leave the management engine's
// firmware status word when its interface device is hidden: the first
// UINT32 of the HOB's data.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gMeStatusHobGuid = {0xE212D565, 0x7DAA, 0x4557, {0x96, 0x72, 0x0D, 0x48, 0x5B, 0x41, 0x04, 0x6B}};
