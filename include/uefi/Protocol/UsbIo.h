// USB I/O: transfers to one USB interface and its standard descriptors.
#pragma once

#include <uefi/Base.h>

inline constexpr EFI_GUID gEfiUsbIoProtocolGuid = {0x2B2F68D6, 0x0CD2, 0x44CF, {0x8E, 0x8B, 0xBB, 0xA2, 0x0B, 0x1B, 0x5B, 0x75}};

// ---------------------------------------------------------------------------
// Standard USB wire structures (little-endian, packed)
// ---------------------------------------------------------------------------
#pragma pack(push, 1)

struct USB_DEVICE_REQUEST {
  UINT8 RequestType;
  UINT8 Request;
  UINT16 Value;
  UINT16 Index;
  UINT16 Length;
};
static_assert(sizeof(USB_DEVICE_REQUEST) == 8, "USB_DEVICE_REQUEST layout");

struct USB_DEVICE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 BcdUSB;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
  UINT8 MaxPacketSize0;
  UINT16 IdVendor;
  UINT16 IdProduct;
  UINT16 BcdDevice;
  UINT8 StrManufacturer;
  UINT8 StrProduct;
  UINT8 StrSerialNumber;
  UINT8 NumConfigurations;
};
static_assert(sizeof(USB_DEVICE_DESCRIPTOR) == 18, "USB_DEVICE_DESCRIPTOR layout");
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, IdVendor) == 8, "USB_DEVICE_DESCRIPTOR layout");
static_assert(offsetof(USB_DEVICE_DESCRIPTOR, NumConfigurations) == 17, "USB_DEVICE_DESCRIPTOR layout");

struct USB_CONFIG_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT16 TotalLength;
  UINT8 NumInterfaces;
  UINT8 ConfigurationValue;
  UINT8 Configuration;
  UINT8 Attributes;
  UINT8 MaxPower;
};
static_assert(sizeof(USB_CONFIG_DESCRIPTOR) == 9, "USB_CONFIG_DESCRIPTOR layout");

struct USB_INTERFACE_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 InterfaceNumber;
  UINT8 AlternateSetting;
  UINT8 NumEndpoints;
  UINT8 InterfaceClass;
  UINT8 InterfaceSubClass;
  UINT8 InterfaceProtocol;
  UINT8 Interface;
};
static_assert(sizeof(USB_INTERFACE_DESCRIPTOR) == 9, "USB_INTERFACE_DESCRIPTOR layout");

struct USB_ENDPOINT_DESCRIPTOR {
  UINT8 Length;
  UINT8 DescriptorType;
  UINT8 EndpointAddress;
  UINT8 Attributes;
  UINT16 MaxPacketSize;
  UINT8 Interval;
};
static_assert(sizeof(USB_ENDPOINT_DESCRIPTOR) == 7, "USB_ENDPOINT_DESCRIPTOR layout");

#pragma pack(pop)

typedef USB_DEVICE_REQUEST EFI_USB_DEVICE_REQUEST;
typedef USB_DEVICE_DESCRIPTOR EFI_USB_DEVICE_DESCRIPTOR;
typedef USB_CONFIG_DESCRIPTOR EFI_USB_CONFIG_DESCRIPTOR;
typedef USB_INTERFACE_DESCRIPTOR EFI_USB_INTERFACE_DESCRIPTOR;
typedef USB_ENDPOINT_DESCRIPTOR EFI_USB_ENDPOINT_DESCRIPTOR;

// Descriptor types.
inline constexpr UINT8 USB_DESC_TYPE_DEVICE = 0x01;
inline constexpr UINT8 USB_DESC_TYPE_CONFIG = 0x02;
inline constexpr UINT8 USB_DESC_TYPE_STRING = 0x03;
inline constexpr UINT8 USB_DESC_TYPE_INTERFACE = 0x04;
inline constexpr UINT8 USB_DESC_TYPE_ENDPOINT = 0x05;

// Interface classes the boot path looks at.
inline constexpr UINT8 USB_CLASS_HID = 0x03;
inline constexpr UINT8 USB_CLASS_MASS_STORAGE = 0x08;
inline constexpr UINT8 USB_CLASS_HUB = 0x09;

// Transfer result bits (the Status out-parameter).
inline constexpr UINT32 EFI_USB_NOERROR = 0x0000;
inline constexpr UINT32 EFI_USB_ERR_NOTEXECUTE = 0x0001;
inline constexpr UINT32 EFI_USB_ERR_STALL = 0x0002;
inline constexpr UINT32 EFI_USB_ERR_BUFFER = 0x0004;
inline constexpr UINT32 EFI_USB_ERR_BABBLE = 0x0008;
inline constexpr UINT32 EFI_USB_ERR_NAK = 0x0010;
inline constexpr UINT32 EFI_USB_ERR_CRC = 0x0020;
inline constexpr UINT32 EFI_USB_ERR_TIMEOUT = 0x0040;
inline constexpr UINT32 EFI_USB_ERR_BITSTUFF = 0x0080;
inline constexpr UINT32 EFI_USB_ERR_SYSTEM = 0x0100;

enum EFI_USB_DATA_DIRECTION : UINT32 {
  EfiUsbDataIn = 0,
  EfiUsbDataOut,
  EfiUsbNoData
};

struct EFI_USB_IO_PROTOCOL;

typedef EFI_STATUS(EFIAPI* EFI_ASYNC_USB_TRANSFER_CALLBACK)(IN VOID* Data, IN UINTN DataLength, IN VOID* Context,
                                                             IN UINT32 Status);

typedef EFI_STATUS(EFIAPI* EFI_USB_IO_CONTROL_TRANSFER)(IN EFI_USB_IO_PROTOCOL* This,
                                                         IN EFI_USB_DEVICE_REQUEST* Request,
                                                         IN EFI_USB_DATA_DIRECTION Direction, IN UINT32 Timeout,
                                                         IN OUT VOID* Data OPTIONAL, IN UINTN DataLength OPTIONAL,
                                                         OUT UINT32* Status);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_BULK_TRANSFER)(IN EFI_USB_IO_PROTOCOL* This, IN UINT8 DeviceEndpoint,
                                                      IN OUT VOID* Data, IN OUT UINTN* DataLength, IN UINTN Timeout,
                                                      OUT UINT32* Status);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER)(
    IN EFI_USB_IO_PROTOCOL* This, IN UINT8 DeviceEndpoint, IN BOOLEAN IsNewTransfer,
    IN UINTN PollingInterval OPTIONAL, IN UINTN DataLength OPTIONAL,
    IN EFI_ASYNC_USB_TRANSFER_CALLBACK InterruptCallBack OPTIONAL, IN VOID* Context OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_SYNC_INTERRUPT_TRANSFER)(IN EFI_USB_IO_PROTOCOL* This, IN UINT8 DeviceEndpoint,
                                                                IN OUT VOID* Data, IN OUT UINTN* DataLength,
                                                                IN UINTN Timeout, OUT UINT32* Status);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_ISOCHRONOUS_TRANSFER)(IN EFI_USB_IO_PROTOCOL* This, IN UINT8 DeviceEndpoint,
                                                             IN OUT VOID* Data, IN UINTN DataLength,
                                                             OUT UINT32* Status);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_ASYNC_ISOCHRONOUS_TRANSFER)(IN EFI_USB_IO_PROTOCOL* This,
                                                                   IN UINT8 DeviceEndpoint, IN OUT VOID* Data,
                                                                   IN UINTN DataLength,
                                                                   IN EFI_ASYNC_USB_TRANSFER_CALLBACK IsochronousCallBack,
                                                                   IN VOID* Context OPTIONAL);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_DEVICE_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL* This,
                                                              OUT EFI_USB_DEVICE_DESCRIPTOR* DeviceDescriptor);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_CONFIG_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL* This,
                                                              OUT EFI_USB_CONFIG_DESCRIPTOR* ConfigurationDescriptor);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_INTERFACE_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL* This,
                                                                 OUT EFI_USB_INTERFACE_DESCRIPTOR* InterfaceDescriptor);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL* This, IN UINT8 EndpointIndex,
                                                                OUT EFI_USB_ENDPOINT_DESCRIPTOR* EndpointDescriptor);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_STRING_DESCRIPTOR)(IN EFI_USB_IO_PROTOCOL* This, IN UINT16 LangID,
                                                              IN UINT8 StringID, OUT CHAR16** String);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_GET_SUPPORTED_LANGUAGE)(IN EFI_USB_IO_PROTOCOL* This, OUT UINT16** LangIDTable,
                                                               OUT UINT16* TableSize);
typedef EFI_STATUS(EFIAPI* EFI_USB_IO_PORT_RESET)(IN EFI_USB_IO_PROTOCOL* This);

struct EFI_USB_IO_PROTOCOL {
  EFI_USB_IO_CONTROL_TRANSFER UsbControlTransfer;
  EFI_USB_IO_BULK_TRANSFER UsbBulkTransfer;
  EFI_USB_IO_ASYNC_INTERRUPT_TRANSFER UsbAsyncInterruptTransfer;
  EFI_USB_IO_SYNC_INTERRUPT_TRANSFER UsbSyncInterruptTransfer;
  EFI_USB_IO_ISOCHRONOUS_TRANSFER UsbIsochronousTransfer;
  EFI_USB_IO_ASYNC_ISOCHRONOUS_TRANSFER UsbAsyncIsochronousTransfer;
  EFI_USB_IO_GET_DEVICE_DESCRIPTOR UsbGetDeviceDescriptor;
  EFI_USB_IO_GET_CONFIG_DESCRIPTOR UsbGetConfigDescriptor;
  EFI_USB_IO_GET_INTERFACE_DESCRIPTOR UsbGetInterfaceDescriptor;
  EFI_USB_IO_GET_ENDPOINT_DESCRIPTOR UsbGetEndpointDescriptor;
  EFI_USB_IO_GET_STRING_DESCRIPTOR UsbGetStringDescriptor;
  EFI_USB_IO_GET_SUPPORTED_LANGUAGE UsbGetSupportedLanguages;
  EFI_USB_IO_PORT_RESET UsbPortReset;
};
static_assert(sizeof(EFI_USB_IO_PROTOCOL) == 104, "EFI_USB_IO_PROTOCOL layout");
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetDeviceDescriptor) == 48, "EFI_USB_IO_PROTOCOL layout");
static_assert(offsetof(EFI_USB_IO_PROTOCOL, UsbGetInterfaceDescriptor) == 64, "EFI_USB_IO_PROTOCOL layout");
