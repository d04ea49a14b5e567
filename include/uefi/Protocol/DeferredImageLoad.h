// PI: the images the security services deferred while the platform was not
// yet locked, handed out one index at a time once the boot manager may run
// them; and the marker installed when SMM may be locked.
#pragma once

#include <uefi/Base.h>
#include <uefi/DevicePath.h>

inline constexpr EFI_GUID gEfiDeferredImageLoadProtocolGuid = {0x15853D7C, 0x3DDF, 0x43E0, {0xA1, 0xCB, 0xEB, 0xF8, 0x5B, 0x8F, 0x87, 0x2C}};
inline constexpr EFI_GUID gEfiDxeSmmReadyToLockProtocolGuid = {0x60FF8964, 0xE906, 0x41D0, {0xAF, 0xED, 0xF2, 0x41, 0xE9, 0x74, 0xE0, 0x8E}};

struct EFI_DEFERRED_IMAGE_LOAD_PROTOCOL;

// EFI_NOT_FOUND once ImageIndex is past the last deferred image.
typedef EFI_STATUS(EFIAPI *EFI_DEFERRED_IMAGE_INFO)(EFI_DEFERRED_IMAGE_LOAD_PROTOCOL *This, UINTN ImageIndex,
                                                    EFI_DEVICE_PATH_PROTOCOL **ImageDevicePath, VOID **Image,
                                                    UINTN *ImageSize, BOOLEAN *BootOption);

struct EFI_DEFERRED_IMAGE_LOAD_PROTOCOL {
  EFI_DEFERRED_IMAGE_INFO GetImageInfo;
};
