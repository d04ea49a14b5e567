// The platform's hardware-access protocol: the only way the driver reaches
// hardware directly. Port I/O covers the RTC CMOS banks (index/data ports
// 0x70/0x71 standard, 0x72/0x73 extended); MMIO reads cover the TPM register
// block and the PCI Express configuration window. Reads of an address or
// port with nothing behind it return all ones, as on the bus.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gQxHardwareAccessProtocolGuid = {0xC09AD42E, 0xFA7F, 0x4FB6, {0xB7, 0xC5, 0xE7, 0x7D, 0x0B, 0xD8, 0x09, 0x18}};

inline constexpr UINT64 QX_HARDWARE_ACCESS_PROTOCOL_REVISION = 0x00010000;

// Ports of the two RTC CMOS banks.
inline constexpr UINT16 CmosStandardIndexPort = 0x70;
inline constexpr UINT16 CmosStandardDataPort = 0x71;
inline constexpr UINT16 CmosExtendedIndexPort = 0x72;
inline constexpr UINT16 CmosExtendedDataPort = 0x73;

struct QX_HARDWARE_ACCESS_PROTOCOL;

typedef UINT8(EFIAPI* QX_HARDWARE_IO_READ8)(IN QX_HARDWARE_ACCESS_PROTOCOL* This, IN UINT16 Port);
typedef VOID(EFIAPI* QX_HARDWARE_IO_WRITE8)(IN QX_HARDWARE_ACCESS_PROTOCOL* This, IN UINT16 Port, IN UINT8 Value);
typedef UINT8(EFIAPI* QX_HARDWARE_MMIO_READ8)(IN QX_HARDWARE_ACCESS_PROTOCOL* This, IN UINT64 Address);
typedef UINT32(EFIAPI* QX_HARDWARE_MMIO_READ32)(IN QX_HARDWARE_ACCESS_PROTOCOL* This, IN UINT64 Address);

struct QX_HARDWARE_ACCESS_PROTOCOL {
  UINT64 Revision;
  QX_HARDWARE_IO_READ8 IoRead8;
  QX_HARDWARE_IO_WRITE8 IoWrite8;
  QX_HARDWARE_MMIO_READ8 MmioRead8;
  QX_HARDWARE_MMIO_READ32 MmioRead32;
};
static_assert(sizeof(QX_HARDWARE_ACCESS_PROTOCOL) == 40, "QX_HARDWARE_ACCESS_PROTOCOL layout");
static_assert(offsetof(QX_HARDWARE_ACCESS_PROTOCOL, IoRead8) == 8, "QX_HARDWARE_ACCESS_PROTOCOL layout");
static_assert(offsetof(QX_HARDWARE_ACCESS_PROTOCOL, MmioRead32) == 32, "QX_HARDWARE_ACCESS_PROTOCOL layout");
