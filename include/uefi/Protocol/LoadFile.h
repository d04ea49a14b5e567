// Load file: devices that produce a boot image on request (network boot,
// firmware-provided images). LOAD_FILE2 shares the interface and never boots.
#pragma once

#include <uefi/Base.h>
#include <uefi/DevicePath.h>

inline constexpr EFI_GUID gEfiLoadFileProtocolGuid = {0x56EC3091, 0x954C, 0x11D2, {0x8E, 0x3F, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID gEfiLoadFile2ProtocolGuid = {0x4006C0C1, 0xFCB3, 0x403E, {0x99, 0x6D, 0x4A, 0x6C, 0x87, 0x24, 0xE0, 0x6D}};

struct EFI_LOAD_FILE_PROTOCOL;
typedef EFI_LOAD_FILE_PROTOCOL EFI_LOAD_FILE2_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_LOAD_FILE)(IN EFI_LOAD_FILE_PROTOCOL* This, IN EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                           IN BOOLEAN BootPolicy, IN OUT UINTN* BufferSize,
                                           IN VOID* Buffer OPTIONAL);
typedef EFI_LOAD_FILE EFI_LOAD_FILE2;

struct EFI_LOAD_FILE_PROTOCOL {
  EFI_LOAD_FILE LoadFile;
};
static_assert(sizeof(EFI_LOAD_FILE_PROTOCOL) == 8, "EFI_LOAD_FILE_PROTOCOL layout");
