// Platform services that keep file systems from counting as default boot
// media.
#pragma once

#include <uefi/Base.h>

// Member 1 is asked with a file system's volume label; TRUE excludes it.
inline constexpr EFI_GUID VolumeLabelFilterProtocolGuid = {0x7D3EDD82, 0x80E4, 0x49B8, {0xB5, 0x6C, 0xA5, 0x81, 0x3F, 0xE4, 0xE3, 0x24}};

typedef BOOLEAN(EFIAPI* VOLUME_LABEL_FILTER_IS_EXCLUDED)(IN CONST CHAR16* VolumeLabel);

struct VOLUME_LABEL_FILTER_PROTOCOL {
  VOID* Reserved;
  VOLUME_LABEL_FILTER_IS_EXCLUDED IsExcluded;
};
static_assert(sizeof(VOLUME_LABEL_FILTER_PROTOCOL) == 16, "VOLUME_LABEL_FILTER_PROTOCOL layout");

// Present on a file-system handle (any interface): that file system is not
// default boot media unless it lies on a USB device.
inline constexpr EFI_GUID ExcludedFileSystemProtocolGuid = {0xE03FCEC9, 0xF871, 0x4CAE, {0xBB, 0xC3, 0x34, 0x6E, 0xE3, 0x20, 0x79, 0xF0}};
