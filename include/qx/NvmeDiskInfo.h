// The interface value this platform's NVMe driver publishes in
// EFI_DISK_INFO_PROTOCOL for a namespace.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID NvmeDiskInfoInterfaceGuid = {0x3AB14680, 0x5D3F, 0x4A4D, {0xBC, 0xD8, 0xCC, 0x38, 0x00, 0x18, 0xC7, 0xF7}};
