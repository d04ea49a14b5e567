// Disk info: identify/inquiry data of a disk and the bus it hangs on.
#pragma once

#include <uefi/Base.h>

// Declares the binary interface through which a consumer reads raw identification and sense data
// of a disk and learns its position on the bus. The consumer finds an instance by this GUID, then
// compares its Interface member with the bus GUIDs below, because the bus decides how the returned
// bytes are laid out. Calls go through the function pointers and pass the instance back as This.
inline constexpr EFI_GUID gEfiDiskInfoProtocolGuid = {0xD432A67F, 0x14DC, 0x484B, {0xB3, 0xBB, 0x3F, 0x02, 0x91, 0x84, 0x93, 0x27}};

// Values of EFI_DISK_INFO_PROTOCOL.Interface.
inline constexpr EFI_GUID gEfiDiskInfoIdeInterfaceGuid = {0x5E948FE3, 0x26D3, 0x42B5, {0xAF, 0x17, 0x61, 0x02, 0x87, 0x18, 0x8D, 0xEC}};
inline constexpr EFI_GUID gEfiDiskInfoScsiInterfaceGuid = {0x08F74BAA, 0xEA36, 0x41D9, {0x95, 0x21, 0x21, 0xA7, 0x0F, 0x87, 0x80, 0xBC}};
inline constexpr EFI_GUID gEfiDiskInfoUsbInterfaceGuid = {0xCB871572, 0xC11A, 0x47B5, {0xB4, 0x92, 0x67, 0x5E, 0xAF, 0xA7, 0x77, 0x27}};
inline constexpr EFI_GUID gEfiDiskInfoAhciInterfaceGuid = {0x9E498932, 0x4ABC, 0x45AF, {0xA3, 0x4D, 0x02, 0x47, 0x78, 0x7B, 0xE7, 0xC6}};
inline constexpr EFI_GUID gEfiDiskInfoUfsInterfaceGuid = {0x4B3029CC, 0x6B98, 0x47FB, {0xBC, 0x96, 0x76, 0xDC, 0xB8, 0x04, 0x41, 0xF0}};
inline constexpr EFI_GUID gEfiDiskInfoSdMmcInterfaceGuid = {0x8DEEC992, 0xD39C, 0x4A5C, {0xAB, 0x6B, 0x98, 0x6E, 0x14, 0x24, 0x2B, 0x9D}};

struct EFI_DISK_INFO_PROTOCOL;

// InquiryDataSize carries the buffer capacity in and the byte count out, so set it again before
// reusing the variable for another call.
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_INQUIRY)(IN EFI_DISK_INFO_PROTOCOL* This, IN OUT VOID* InquiryData,
                                                   IN OUT UINT32* InquiryDataSize);
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_IDENTIFY)(IN EFI_DISK_INFO_PROTOCOL* This, IN OUT VOID* IdentifyData,
                                                    IN OUT UINT32* IdentifyDataSize);
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_SENSE_DATA)(IN EFI_DISK_INFO_PROTOCOL* This, IN OUT VOID* SenseData,
                                                      IN OUT UINT32* SenseDataSize, OUT UINT8* SenseDataNumber);
typedef EFI_STATUS(EFIAPI* EFI_DISK_INFO_WHICH_IDE)(IN EFI_DISK_INFO_PROTOCOL* This, OUT UINT32* IdeChannel,
                                                     OUT UINT32* IdeDevice);

struct EFI_DISK_INFO_PROTOCOL {
  // Held by value, not as a pointer: compare the 16 bytes with one of the interface GUIDs.
  EFI_GUID Interface;
  EFI_DISK_INFO_INQUIRY Inquiry;
  EFI_DISK_INFO_IDENTIFY Identify;
  EFI_DISK_INFO_SENSE_DATA SenseData;
  EFI_DISK_INFO_WHICH_IDE WhichIde;
};
// A 16-byte GUID plus four 8-byte pointers gives 48, which holds only on a 64-bit target.
static_assert(sizeof(EFI_DISK_INFO_PROTOCOL) == 48, "EFI_DISK_INFO_PROTOCOL layout");
static_assert(offsetof(EFI_DISK_INFO_PROTOCOL, Inquiry) == 16, "EFI_DISK_INFO_PROTOCOL layout");
