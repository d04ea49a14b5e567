// Device paths: the generic node header, every node type and subtype, the
// fixed part of each node, and the utility / text-conversion protocols.
//
// Nodes are byte-packed and may sit at any address inside a path; code that
// walks outside data reads fields with the unaligned helpers, never through
// these structures directly.
#pragma once

#include <uefi/Base.h>

// Lays out the binary nodes that make up a UEFI device path, a chain that names a device,
// partition, file or network target. A node starts with the same 4-byte header; Type and SubType
// choose the structure to apply, and Length leads to the next node until an end node is reached.
// Packing is set to 1 for the node structures, and the assertions after them pin sizes and offsets
// to the stored format. The protocol tables after the packed part hold function pointers for
// building, joining and measuring paths and for converting them to and from text.
inline constexpr EFI_GUID gEfiDevicePathProtocolGuid = {0x09576E91, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

#pragma pack(push, 1)

// With 1-byte packing the nodes need no alignment and contain no hidden gaps, which matches how
// they lie end to end in a path.
struct EFI_DEVICE_PATH_PROTOCOL {
  UINT8 Type;
  UINT8 SubType;
  // Two bytes instead of a UINT16: combine as Length[0] | (Length[1] << 8), so a 42-byte node
  // holds 0x2A, 0x00. A walker has to reject values below 4, or it would stop advancing or step
  // into the middle of the header.
  UINT8 Length[2];  // little-endian length of the whole node, header included
};
static_assert(sizeof(EFI_DEVICE_PATH_PROTOCOL) == 4, "EFI_DEVICE_PATH_PROTOCOL layout");

typedef EFI_DEVICE_PATH_PROTOCOL EFI_DEVICE_PATH;

// ---------------------------------------------------------------------------
// Node types
// ---------------------------------------------------------------------------
inline constexpr UINT8 HARDWARE_DEVICE_PATH = 0x01;
inline constexpr UINT8 ACPI_DEVICE_PATH = 0x02;
inline constexpr UINT8 MESSAGING_DEVICE_PATH = 0x03;
inline constexpr UINT8 MEDIA_DEVICE_PATH = 0x04;
inline constexpr UINT8 BBS_DEVICE_PATH = 0x05;
// Marks an end node. The subtype has to be checked as well, because this type closes both a single
// instance and the whole path.
inline constexpr UINT8 END_DEVICE_PATH_TYPE = 0x7F;

inline constexpr UINT8 END_ENTIRE_DEVICE_PATH_SUBTYPE = 0xFF;
// Ends one instance of a multi-instance path, with another instance following. Code that stops at
// the type alone would miss the later instances.
inline constexpr UINT8 END_INSTANCE_DEVICE_PATH_SUBTYPE = 0x01;
// End nodes are a bare header, so their Length is 4.
inline constexpr UINT16 END_DEVICE_PATH_LENGTH = sizeof(EFI_DEVICE_PATH_PROTOCOL);

// ---------------------------------------------------------------------------
// Hardware nodes
// ---------------------------------------------------------------------------
inline constexpr UINT8 HW_PCI_DP = 0x01;
// Subtype numbers are reused between node types: 0x02 is a PC Card under the hardware type and
// SCSI under the messaging type. Check Type before SubType.
inline constexpr UINT8 HW_PCCARD_DP = 0x02;
inline constexpr UINT8 HW_MEMMAP_DP = 0x03;
inline constexpr UINT8 HW_VENDOR_DP = 0x04;
inline constexpr UINT8 HW_CONTROLLER_DP = 0x05;
inline constexpr UINT8 HW_BMC_DP = 0x06;

struct PCI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Function comes before Device, the reverse of the usual written order: device 0x1F, function 2
  // is stored as 0x02, 0x1F. The bus number is not in the node; it follows from the nodes in front
  // of it.
  UINT8 Function;
  UINT8 Device;
};
static_assert(sizeof(PCI_DEVICE_PATH) == 6, "PCI_DEVICE_PATH layout");
static_assert(offsetof(PCI_DEVICE_PATH, Device) == 5, "PCI_DEVICE_PATH layout");

struct PCCARD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 FunctionNumber;
};
static_assert(sizeof(PCCARD_DEVICE_PATH) == 5, "PCCARD_DEVICE_PATH layout");

struct MEMMAP_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Holds an EFI_MEMORY_TYPE value as a raw UINT32. With the header it fills 8 bytes, so both
  // addresses start on multiples of 8 within the node.
  UINT32 MemoryType;
  EFI_PHYSICAL_ADDRESS StartingAddress;
  EFI_PHYSICAL_ADDRESS EndingAddress;
};
static_assert(sizeof(MEMMAP_DEVICE_PATH) == 24, "MEMMAP_DEVICE_PATH layout");
static_assert(offsetof(MEMMAP_DEVICE_PATH, StartingAddress) == 8, "MEMMAP_DEVICE_PATH layout");
static_assert(offsetof(MEMMAP_DEVICE_PATH, EndingAddress) == 16, "MEMMAP_DEVICE_PATH layout");

// Vendor node (hardware, messaging and media subtypes share the layout);
// vendor data follows the GUID.
struct VENDOR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The length of the vendor data is the node Length minus 20. Compare this GUID before reading
  // that data, as its format depends on it.
  EFI_GUID Guid;
};
static_assert(sizeof(VENDOR_DEVICE_PATH) == 20, "VENDOR_DEVICE_PATH layout");
static_assert(offsetof(VENDOR_DEVICE_PATH, Guid) == 4, "VENDOR_DEVICE_PATH layout");

struct CONTROLLER_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Tells apart several controllers that share the same parent path.
  UINT32 ControllerNumber;
};
static_assert(sizeof(CONTROLLER_DEVICE_PATH) == 8, "CONTROLLER_DEVICE_PATH layout");

inline constexpr UINT8 BMC_INTERFACE_TYPE_UNKNOWN = 0x00;
inline constexpr UINT8 BMC_INTERFACE_TYPE_KCS = 0x01;
inline constexpr UINT8 BMC_INTERFACE_TYPE_SMIC = 0x02;
inline constexpr UINT8 BMC_INTERFACE_TYPE_BT = 0x03;

struct BMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 InterfaceType;
  // A 64-bit address kept as bytes because it starts at the odd offset 5; copy it out instead of
  // casting to a UINT64 pointer.
  UINT8 BaseAddress[8];
};
static_assert(sizeof(BMC_DEVICE_PATH) == 13, "BMC_DEVICE_PATH layout");
static_assert(offsetof(BMC_DEVICE_PATH, BaseAddress) == 5, "BMC_DEVICE_PATH layout");

// ---------------------------------------------------------------------------
// ACPI nodes
// ---------------------------------------------------------------------------
inline constexpr UINT8 ACPI_DP = 0x01;
inline constexpr UINT8 ACPI_EXTENDED_DP = 0x02;
inline constexpr UINT8 ACPI_ADR_DP = 0x03;
inline constexpr UINT8 ACPI_NVDIMM_DP = 0x04;

struct ACPI_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A compressed EISA identifier, built with EISA_PNP_ID below. UID separates devices with the
  // same HID, so two PCI root bridges can share 0x0A0341D0 and have UID 0 and 1.
  UINT32 HID;
  UINT32 UID;
};
static_assert(sizeof(ACPI_HID_DEVICE_PATH) == 12, "ACPI_HID_DEVICE_PATH layout");
static_assert(offsetof(ACPI_HID_DEVICE_PATH, UID) == 8, "ACPI_HID_DEVICE_PATH layout");

// Followed by the NUL-terminated HIDSTR, UIDSTR and CIDSTR ASCII strings.
struct ACPI_EXTENDED_HID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 HID;
  UINT32 UID;
  // The compatible ID comes after UID, not next to HID. The three strings begin at offset 16, and
  // an empty string still takes its NUL byte.
  UINT32 CID;
};
static_assert(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH) == 16, "ACPI_EXTENDED_HID_DEVICE_PATH layout");
static_assert(offsetof(ACPI_EXTENDED_HID_DEVICE_PATH, CID) == 12, "ACPI_EXTENDED_HID_DEVICE_PATH layout");

// Further _ADR values may follow the first one.
struct ACPI_ADR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The node Length gives the number of values: (Length - 4) / 4, so a 12-byte node carries two.
  UINT32 ADR;
};
static_assert(sizeof(ACPI_ADR_DEVICE_PATH) == 8, "ACPI_ADR_DEVICE_PATH layout");

struct ACPI_NVDIMM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The handle that the ACPI NFIT table gives to the NVDIMM, which links this node to that table.
  UINT32 NFITDeviceHandle;
};
static_assert(sizeof(ACPI_NVDIMM_DEVICE_PATH) == 8, "ACPI_NVDIMM_DEVICE_PATH layout");

// Compressed EISA identifiers as stored in HID/CID ("PNP0A03" -> EISA_PNP_ID(0x0A03)).
inline constexpr UINT32 PNP_EISA_ID_CONST = 0x41D0;
// Selects the low half of an identifier, where the vendor code sits; for PNP devices the masked
// value equals PNP_EISA_ID_CONST.
inline constexpr UINT32 PNP_EISA_ID_MASK = 0xFFFF;
// The vendor code goes into the low 16 bits and the product number into the high 16: 0x41D0 and
// 0x0A03 give 0x0A0341D0. Name has to fit in 16 bits, or it would mix with the number.
constexpr UINT32 EISA_ID(UINT32 Name, UINT32 Num) { return Name | (Num << 16); }
constexpr UINT32 EISA_PNP_ID(UINT32 PnpId) { return EISA_ID(PNP_EISA_ID_CONST, PnpId); }
constexpr UINT32 EFI_PNP_ID(UINT32 PnpId) { return EISA_PNP_ID(PnpId); }
// Recovers the product number, 0x0A03 from 0x0A0341D0, and drops the vendor code, so check that
// part separately with PNP_EISA_ID_MASK.
constexpr UINT32 EISA_ID_TO_NUM(UINT32 Id) { return Id >> 16; }

// _ADR of a display output (ACPI_ADR_DEVICE_PATH on a graphics controller).
inline constexpr UINT32 ACPI_ADR_DISPLAY_TYPE_OTHER = 0;
// These are values for the 4-bit Type argument of ACPI_DISPLAY_ADR, not flags, so they must not be
// combined with |.
inline constexpr UINT32 ACPI_ADR_DISPLAY_TYPE_VGA = 1;
inline constexpr UINT32 ACPI_ADR_DISPLAY_TYPE_TV = 2;
inline constexpr UINT32 ACPI_ADR_DISPLAY_TYPE_EXTERNAL_DIGITAL = 3;
inline constexpr UINT32 ACPI_ADR_DISPLAY_TYPE_INTERNAL_DIGITAL = 4;
// The same bit that ACPI_DISPLAY_ADR sets when DeviceIdScheme is 1.
inline constexpr UINT32 ACPI_DISPLAY_ADR_SCHEME_BIT = 0x80000000u;
// Packs the parts of a display output address into one value. With scheme 1, BIOS detection 1,
// type VGA and the rest 0 the result is 0x80000000 | 0x10000 | 0x100 = 0x80010100.
constexpr UINT32 ACPI_DISPLAY_ADR(UINT32 DeviceIdScheme, UINT32 HeadId, UINT32 NonVgaOutput, UINT32 BiosCanDetect,
                                  UINT32 VendorInfo, UINT32 Type, UINT32 Port, UINT32 Index) {
  // Masking before the shift keeps an oversized argument out of its neighbours, at the price of
  // cutting it silently: an Index of 0x12 becomes 2. Bits 21 to 30 stay zero.
  return ((DeviceIdScheme & 0x1) << 31) | ((HeadId & 0x7) << 18) | ((NonVgaOutput & 0x1) << 17) |
         ((BiosCanDetect & 0x1) << 16) | ((VendorInfo & 0xF) << 12) | ((Type & 0xF) << 8) | ((Port & 0xF) << 4) |
         (Index & 0xF);
}

// ---------------------------------------------------------------------------
// Messaging nodes
// ---------------------------------------------------------------------------
inline constexpr UINT8 MSG_ATAPI_DP = 0x01;
inline constexpr UINT8 MSG_SCSI_DP = 0x02;
inline constexpr UINT8 MSG_FIBRECHANNEL_DP = 0x03;
inline constexpr UINT8 MSG_1394_DP = 0x04;
inline constexpr UINT8 MSG_USB_DP = 0x05;
inline constexpr UINT8 MSG_I2O_DP = 0x06;
// Subtypes 0x07 and 0x08 have no name here, so the list cannot be used as a dense table index.
inline constexpr UINT8 MSG_INFINIBAND_DP = 0x09;
inline constexpr UINT8 MSG_VENDOR_DP = 0x0A;
inline constexpr UINT8 MSG_MAC_ADDR_DP = 0x0B;
inline constexpr UINT8 MSG_IPv4_DP = 0x0C;
inline constexpr UINT8 MSG_IPv6_DP = 0x0D;
inline constexpr UINT8 MSG_UART_DP = 0x0E;
inline constexpr UINT8 MSG_USB_CLASS_DP = 0x0F;
inline constexpr UINT8 MSG_USB_WWID_DP = 0x10;
inline constexpr UINT8 MSG_DEVICE_LOGICAL_UNIT_DP = 0x11;
inline constexpr UINT8 MSG_SATA_DP = 0x12;
inline constexpr UINT8 MSG_ISCSI_DP = 0x13;
inline constexpr UINT8 MSG_VLAN_DP = 0x14;
inline constexpr UINT8 MSG_FIBRECHANNELEX_DP = 0x15;
inline constexpr UINT8 MSG_SASEX_DP = 0x16;
inline constexpr UINT8 MSG_NVME_NAMESPACE_DP = 0x17;
inline constexpr UINT8 MSG_URI_DP = 0x18;
inline constexpr UINT8 MSG_UFS_DP = 0x19;
inline constexpr UINT8 MSG_SD_DP = 0x1A;
inline constexpr UINT8 MSG_BLUETOOTH_DP = 0x1B;
inline constexpr UINT8 MSG_WIFI_DP = 0x1C;
inline constexpr UINT8 MSG_EMMC_DP = 0x1D;
inline constexpr UINT8 MSG_BLUETOOTH_LE_DP = 0x1E;
inline constexpr UINT8 MSG_DNS_DP = 0x1F;
inline constexpr UINT8 MSG_NVDIMM_NAMESPACE_DP = 0x20;
inline constexpr UINT8 MSG_REST_SERVICE_DP = 0x21;
inline constexpr UINT8 MSG_NVME_OF_NAMESPACE_DP = 0x22;

struct ATAPI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // 0 selects the primary channel and 1 the secondary. In SlaveMaster, 0 is the master and 1 the
  // slave.
  UINT8 PrimarySecondary;
  UINT8 SlaveMaster;
  UINT16 Lun;
};
static_assert(sizeof(ATAPI_DEVICE_PATH) == 8, "ATAPI_DEVICE_PATH layout");
static_assert(offsetof(ATAPI_DEVICE_PATH, Lun) == 6, "ATAPI_DEVICE_PATH layout");

struct SCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 Pun;
  UINT16 Lun;
};
static_assert(sizeof(SCSI_DEVICE_PATH) == 8, "SCSI_DEVICE_PATH layout");

struct FIBRECHANNEL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Puts WWN at offset 8; set it to zero when building a node, since paths are often compared byte
  // by byte.
  UINT32 Reserved;
  UINT64 WWN;
  UINT64 Lun;
};
static_assert(sizeof(FIBRECHANNEL_DEVICE_PATH) == 24, "FIBRECHANNEL_DEVICE_PATH layout");
static_assert(offsetof(FIBRECHANNEL_DEVICE_PATH, WWN) == 8, "FIBRECHANNEL_DEVICE_PATH layout");

struct FIBRECHANNELEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // Kept as bytes in big-endian order, while FIBRECHANNEL_DEVICE_PATH stores WWN as a native
  // integer. Copying between the two forms on x86-64 needs a byte swap.
  UINT8 WWN[8];  // big-endian
  UINT8 Lun[8];
};
static_assert(sizeof(FIBRECHANNELEX_DEVICE_PATH) == 24, "FIBRECHANNELEX_DEVICE_PATH layout");
static_assert(offsetof(FIBRECHANNELEX_DEVICE_PATH, Lun) == 16, "FIBRECHANNELEX_DEVICE_PATH layout");

struct F1394_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  UINT64 Guid;
};
static_assert(sizeof(F1394_DEVICE_PATH) == 16, "F1394_DEVICE_PATH layout");

struct USB_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A device behind hubs is described by a series of these nodes, one for the port at each level,
  // and not by a single node.
  UINT8 ParentPortNumber;
  UINT8 InterfaceNumber;
};
static_assert(sizeof(USB_DEVICE_PATH) == 6, "USB_DEVICE_PATH layout");

struct USB_CLASS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Matches a kind of device instead of one port. 0xFFFF in VendorId or ProductId, and 0xFF in the
  // class fields, stand for any value.
  UINT16 VendorId;
  UINT16 ProductId;
  UINT8 DeviceClass;
  UINT8 DeviceSubClass;
  UINT8 DeviceProtocol;
};
static_assert(sizeof(USB_CLASS_DEVICE_PATH) == 11, "USB_CLASS_DEVICE_PATH layout");
static_assert(offsetof(USB_CLASS_DEVICE_PATH, DeviceClass) == 8, "USB_CLASS_DEVICE_PATH layout");

// Followed by the serial number as UCS-2 characters (no terminator).
struct USB_WWID_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The serial number starts at offset 10 and has (Length - 10) / 2 characters, so a 26-byte node
  // carries 8. Bound reads by that count.
  UINT16 InterfaceNumber;
  UINT16 VendorId;
  UINT16 ProductId;
};
static_assert(sizeof(USB_WWID_DEVICE_PATH) == 10, "USB_WWID_DEVICE_PATH layout");

struct DEVICE_LOGICAL_UNIT_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Lun;
};
static_assert(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH) == 5, "DEVICE_LOGICAL_UNIT_DEVICE_PATH layout");

// A single flag, bit 15, so test it with &. The value 0xFFFF also contains it.
inline constexpr UINT16 SATA_HBA_DIRECT_CONNECT_FLAG = 0x8000;

struct SATA_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Three 16-bit values follow the header in the order HBA port, multiplier port, LUN, which gives
  // 4 + 3 * 2 = 10 bytes.
  UINT16 HBAPortNumber;
  UINT16 PortMultiplierPortNumber;
  UINT16 Lun;
};
static_assert(sizeof(SATA_DEVICE_PATH) == 10, "SATA_DEVICE_PATH layout");
static_assert(offsetof(SATA_DEVICE_PATH, Lun) == 8, "SATA_DEVICE_PATH layout");

struct I2O_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Tid;
};
static_assert(sizeof(I2O_DEVICE_PATH) == 8, "I2O_DEVICE_PATH layout");

struct MAC_ADDR_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_MAC_ADDRESS MacAddress;
  // Sits after the full 32-byte address field, at offset 36, and tells how many of those bytes
  // count: type 1, Ethernet, uses the first 6.
  UINT8 IfType;
};
static_assert(sizeof(MAC_ADDR_DEVICE_PATH) == 37, "MAC_ADDR_DEVICE_PATH layout");
static_assert(offsetof(MAC_ADDR_DEVICE_PATH, IfType) == 36, "MAC_ADDR_DEVICE_PATH layout");

struct IPv4_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv4_ADDRESS LocalIpAddress;
  EFI_IPv4_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // This one-byte flag at offset 18 leaves the gateway at the odd offset 19. Without packing, the
  // structure would still need its size checked against the 27 bytes of the stored node.
  BOOLEAN StaticIpAddress;
  // Before reading the gateway or mask, check that Length reaches 27; a shorter node ends before
  // them.
  EFI_IPv4_ADDRESS GatewayIpAddress;
  EFI_IPv4_ADDRESS SubnetMask;
};
static_assert(sizeof(IPv4_DEVICE_PATH) == 27, "IPv4_DEVICE_PATH layout");
static_assert(offsetof(IPv4_DEVICE_PATH, StaticIpAddress) == 18, "IPv4_DEVICE_PATH layout");
static_assert(offsetof(IPv4_DEVICE_PATH, SubnetMask) == 23, "IPv4_DEVICE_PATH layout");

struct IPv6_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_IPv6_ADDRESS LocalIpAddress;
  EFI_IPv6_ADDRESS RemoteIpAddress;
  UINT16 LocalPort;
  UINT16 RemotePort;
  UINT16 Protocol;
  // Says how the local address was obtained, where the IPv4 node has a static or dynamic flag.
  // Together with PrefixLength it fills offsets 42 and 43, so the gateway starts at 44.
  UINT8 IpAddressOrigin;
  UINT8 PrefixLength;
  EFI_IPv6_ADDRESS GatewayIpAddress;
};
static_assert(sizeof(IPv6_DEVICE_PATH) == 60, "IPv6_DEVICE_PATH layout");
static_assert(offsetof(IPv6_DEVICE_PATH, IpAddressOrigin) == 42, "IPv6_DEVICE_PATH layout");
static_assert(offsetof(IPv6_DEVICE_PATH, GatewayIpAddress) == 44, "IPv6_DEVICE_PATH layout");

// These flags go into ResourceFlags. The lowest bit tells an I/O controller from a service, and
// the others can be combined with it.
inline constexpr UINT32 INFINIBAND_RESOURCE_FLAG_IOC_SERVICE = 0x01;
inline constexpr UINT32 INFINIBAND_RESOURCE_FLAG_EXTENDED_BOOT_ENVIRONMENT = 0x02;
inline constexpr UINT32 INFINIBAND_RESOURCE_FLAG_CONSOLE_PROTOCOL = 0x04;
inline constexpr UINT32 INFINIBAND_RESOURCE_FLAG_STORAGE_PROTOCOL = 0x08;
inline constexpr UINT32 INFINIBAND_RESOURCE_FLAG_NETWORK_PROTOCOL = 0x10;

struct INFINIBAND_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 ResourceFlags;
  // The 16-byte port identifier occupies offsets 8 to 23, which leaves the three 64-bit fields at
  // 24, 32 and 40.
  UINT8 PortGid[16];
  UINT64 ServiceId;
  UINT64 TargetPortId;
  UINT64 DeviceId;
};
static_assert(sizeof(INFINIBAND_DEVICE_PATH) == 48, "INFINIBAND_DEVICE_PATH layout");
static_assert(offsetof(INFINIBAND_DEVICE_PATH, ServiceId) == 24, "INFINIBAND_DEVICE_PATH layout");

struct UART_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 Reserved;
  // A full 64-bit number in bits per second, for example 115200. A 0 here, as in the three fields
  // after it, stands for the default setting.
  UINT64 BaudRate;
  UINT8 DataBits;
  UINT8 Parity;
  // An encoded value, not a count of bits, as one-and-a-half stop bits have to be expressible too.
  // It is the last of the 19 bytes, so the node after it starts at an odd distance.
  UINT8 StopBits;
};
static_assert(sizeof(UART_DEVICE_PATH) == 19, "UART_DEVICE_PATH layout");
static_assert(offsetof(UART_DEVICE_PATH, BaudRate) == 8, "UART_DEVICE_PATH layout");
static_assert(offsetof(UART_DEVICE_PATH, StopBits) == 18, "UART_DEVICE_PATH layout");

// Messaging vendor node: same layout as VENDOR_DEVICE_PATH.
typedef VENDOR_DEVICE_PATH VENDOR_DEFINED_DEVICE_PATH;

// Terminal types carried as messaging vendor nodes after a UART node.
inline constexpr EFI_GUID gEfiPcAnsiGuid = {0xE0C14753, 0xF9BE, 0x11D2, {0x9A, 0x0C, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
// A terminal node is a VENDOR_DEVICE_PATH with nothing after the GUID, so its Length is 20 and the
// GUID alone selects the terminal type.
inline constexpr EFI_GUID gEfiVT100Guid = {0xDFA66065, 0xB419, 0x11D3, {0x9A, 0x2D, 0x00, 0x90, 0x27, 0x3F, 0xC1, 0x4D}};
inline constexpr EFI_GUID gEfiVT100PlusGuid = {0x7BAEC70B, 0x57E0, 0x4C76, {0x8E, 0x87, 0x2F, 0x9E, 0x28, 0x08, 0x83, 0x43}};
inline constexpr EFI_GUID gEfiVTUTF8Guid = {0xAD15A0D6, 0x8BEC, 0x4ACF, {0xA0, 0x73, 0xD0, 0x1D, 0xE7, 0x7E, 0x2D, 0x88}};

// Marks a messaging vendor node as UART flow control. Other vendor nodes share the type and
// subtype, so compare this GUID and the Length before using the structure below.
inline constexpr EFI_GUID gEfiUartDevicePathGuid = {0x37499A9D, 0x542F, 0x4C89, {0xA0, 0x26, 0x35, 0xDA, 0x14, 0x20, 0x94, 0xE4}};
inline constexpr UINT32 UART_FLOW_CONTROL_HARDWARE = 0x00000001;
inline constexpr UINT32 UART_FLOW_CONTROL_XON_XOFF = 0x00000002;

struct UART_FLOW_CONTROL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;  // gEfiUartDevicePathGuid
  // Takes the two UART_FLOW_CONTROL bits above; 0 means no flow control.
  UINT32 FlowControlMap;
};
static_assert(sizeof(UART_FLOW_CONTROL_DEVICE_PATH) == 24, "UART_FLOW_CONTROL_DEVICE_PATH layout");

inline constexpr EFI_GUID gEfiSasDevicePathGuid = {0xD487DDB4, 0x008B, 0x11D9, {0xAF, 0xDC, 0x00, 0x10, 0x83, 0xFF, 0xCA, 0x4D}};

struct SAS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID Guid;  // gEfiSasDevicePathGuid
  // Fills offsets 20 to 23, so SasAddress starts at 24. The whole node is 4 + 16 + 4 + 8 + 8 + 2 +
  // 2 = 44 bytes.
  UINT32 Reserved;
  UINT64 SasAddress;
  UINT64 Lun;
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
static_assert(sizeof(SAS_DEVICE_PATH) == 44, "SAS_DEVICE_PATH layout");
static_assert(offsetof(SAS_DEVICE_PATH, SasAddress) == 24, "SAS_DEVICE_PATH layout");
static_assert(offsetof(SAS_DEVICE_PATH, DeviceTopology) == 40, "SAS_DEVICE_PATH layout");

// Has its own messaging subtype, so it carries no GUID, unlike SAS_DEVICE_PATH. That leaves 4 + 8
// + 8 + 2 + 2 = 24 bytes, with address and LUN as byte arrays.
struct SASEX_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SasAddress[8];  // big-endian
  UINT8 Lun[8];
  UINT16 DeviceTopology;
  UINT16 RelativeTargetPort;
};
static_assert(sizeof(SASEX_DEVICE_PATH) == 24, "SASEX_DEVICE_PATH layout");

// The option names equal to 0 describe the absence of a bit, so & with them gives 0 for any input.
// Test the nonzero partner instead.
inline constexpr UINT16 ISCSI_LOGIN_OPTION_NO_HEADER_DIGEST = 0x0000;
inline constexpr UINT16 ISCSI_LOGIN_OPTION_HEADER_DIGEST_USING_CRC32C = 0x0002;
inline constexpr UINT16 ISCSI_LOGIN_OPTION_NO_DATA_DIGEST = 0x0000;
inline constexpr UINT16 ISCSI_LOGIN_OPTION_DATA_DIGEST_USING_CRC32C = 0x0008;
inline constexpr UINT16 ISCSI_LOGIN_OPTION_AUTHMETHOD_CHAP = 0x0000;
// Login options add up in one field: CRC32C for header and data with no authentication is 0x0002 |
// 0x0008 | 0x1000 = 0x100A.
inline constexpr UINT16 ISCSI_LOGIN_OPTION_AUTHMETHOD_NON = 0x1000;
inline constexpr UINT16 ISCSI_LOGIN_OPTION_CHAP_BI = 0x0000;
// Has meaning when CHAP is in use, that is, when the 0x1000 bit is clear.
inline constexpr UINT16 ISCSI_LOGIN_OPTION_CHAP_UNI = 0x2000;

// Followed by the ASCII target name (no terminator).
struct ISCSI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 NetworkProtocol;
  UINT16 LoginOption;
  UINT64 Lun;
  // The last fixed field ends at offset 18, where the target name begins. The name is Length - 18
  // characters long and has to be bounded by that count.
  UINT16 TargetPortalGroupTag;
};
static_assert(sizeof(ISCSI_DEVICE_PATH) == 18, "ISCSI_DEVICE_PATH layout");
static_assert(offsetof(ISCSI_DEVICE_PATH, Lun) == 8, "ISCSI_DEVICE_PATH layout");

struct VLAN_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 VlanId;
};
static_assert(sizeof(VLAN_DEVICE_PATH) == 6, "VLAN_DEVICE_PATH layout");

struct NVME_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Four bytes after the 4-byte header, so the 64-bit identifier lands at offset 8 without a
  // reserved field.
  UINT32 NamespaceId;
  UINT64 NamespaceUuid;  // IEEE EUI-64
};
static_assert(sizeof(NVME_NAMESPACE_DEVICE_PATH) == 16, "NVME_NAMESPACE_DEVICE_PATH layout");
static_assert(offsetof(NVME_NAMESPACE_DEVICE_PATH, NamespaceUuid) == 8, "NVME_NAMESPACE_DEVICE_PATH layout");

// The URI (ASCII, no terminator) fills the rest of the node.
struct URI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // An array without a size adds nothing to sizeof, which stays 4. The text is Length - 4 bytes
  // long: a Length of 24 means 20 characters. Copy it and add a NUL before using string functions.
  CHAR8 Uri[];
};
static_assert(sizeof(URI_DEVICE_PATH) == 4, "URI_DEVICE_PATH layout");

struct UFS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 Pun;
  UINT8 Lun;
};
static_assert(sizeof(UFS_DEVICE_PATH) == 6, "UFS_DEVICE_PATH layout");

struct SD_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
static_assert(sizeof(SD_DEVICE_PATH) == 5, "SD_DEVICE_PATH layout");

// Same layout as SD_DEVICE_PATH, so just the subtype tells an eMMC slot from an SD slot.
struct EMMC_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT8 SlotNumber;
};
static_assert(sizeof(EMMC_DEVICE_PATH) == 5, "EMMC_DEVICE_PATH layout");

struct BLUETOOTH_ADDRESS {
  UINT8 Address[6];
};

struct BLUETOOTH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  BLUETOOTH_ADDRESS BD_ADDR;
};
static_assert(sizeof(BLUETOOTH_DEVICE_PATH) == 10, "BLUETOOTH_DEVICE_PATH layout");

struct BLUETOOTH_LE_ADDRESS {
  UINT8 Address[6];
  // Separates public from random addresses. The same six bytes with another type name a different
  // device, so compare both fields.
  UINT8 Type;
};

struct BLUETOOTH_LE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  BLUETOOTH_LE_ADDRESS Address;
};
static_assert(sizeof(BLUETOOTH_LE_DEVICE_PATH) == 11, "BLUETOOTH_LE_DEVICE_PATH layout");

struct WIFI_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A fixed field with no length beside it. A name of 32 bytes fills it completely and leaves no
  // room for a NUL, so reads must stop at 32.
  UINT8 SSId[32];
};
static_assert(sizeof(WIFI_DEVICE_PATH) == 36, "WIFI_DEVICE_PATH layout");

// Followed by one or more EFI_IP_ADDRESS values of the DNS servers.
struct DNS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Applies to the whole list that follows. An entry takes 16 bytes even for IPv4, since
  // EFI_IP_ADDRESS is a union, so the count is (Length - 5) / 16: a 37-byte node lists two
  // servers.
  UINT8 IsIPv6;
};
static_assert(sizeof(DNS_DEVICE_PATH) == 5, "DNS_DEVICE_PATH layout");

struct NVDIMM_NAMESPACE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The namespace's own identifier, so the node does not depend on the slot that holds the module.
  EFI_GUID Uuid;
};
static_assert(sizeof(NVDIMM_NAMESPACE_DEVICE_PATH) == 20, "NVDIMM_NAMESPACE_DEVICE_PATH layout");

// ---------------------------------------------------------------------------
// Media nodes
// ---------------------------------------------------------------------------
inline constexpr UINT8 MEDIA_HARDDRIVE_DP = 0x01;
inline constexpr UINT8 MEDIA_CDROM_DP = 0x02;
inline constexpr UINT8 MEDIA_VENDOR_DP = 0x03;
inline constexpr UINT8 MEDIA_FILEPATH_DP = 0x04;
inline constexpr UINT8 MEDIA_PROTOCOL_DP = 0x05;
inline constexpr UINT8 MEDIA_PIWG_FW_FILE_DP = 0x06;
inline constexpr UINT8 MEDIA_PIWG_FW_VOL_DP = 0x07;
inline constexpr UINT8 MEDIA_RELATIVE_OFFSET_RANGE_DP = 0x08;
inline constexpr UINT8 MEDIA_RAM_DISK_DP = 0x09;

inline constexpr UINT8 MBR_TYPE_PCAT = 0x01;
// Used for disks with a GUID partition table. It describes the partition table format, whereas the
// signature types below describe how the partition is identified.
inline constexpr UINT8 MBR_TYPE_EFI_PARTITION_TABLE_HEADER = 0x02;

// With this type the Signature field carries no identity, so partitions have to be matched by
// other fields.
inline constexpr UINT8 NO_DISK_SIGNATURE = 0x00;
inline constexpr UINT8 SIGNATURE_TYPE_MBR = 0x01;
inline constexpr UINT8 SIGNATURE_TYPE_GUID = 0x02;

struct HARDDRIVE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT32 PartitionNumber;
  // Start and size are in logical blocks, not bytes. Multiply by the block size of the medium,
  // which the node does not record.
  UINT64 PartitionStart;
  UINT64 PartitionSize;
  // SignatureType decides how to read this. For a GUID it holds all 16 bytes of the partition's
  // unique GUID in EFI_GUID memory order; for an MBR just the first 4 bytes carry the disk
  // signature.
  UINT8 Signature[16];
  UINT8 MBRType;
  UINT8 SignatureType;
};
// The sum is 4 + 4 + 8 + 8 + 16 + 1 + 1 = 42. Without packing, the 8-byte alignment would round it
// up to 48 and the next node would be looked for in the wrong place.
static_assert(sizeof(HARDDRIVE_DEVICE_PATH) == 42, "HARDDRIVE_DEVICE_PATH layout");
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, PartitionStart) == 8, "HARDDRIVE_DEVICE_PATH layout");
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, PartitionSize) == 16, "HARDDRIVE_DEVICE_PATH layout");
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, Signature) == 24, "HARDDRIVE_DEVICE_PATH layout");
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, MBRType) == 40, "HARDDRIVE_DEVICE_PATH layout");
static_assert(offsetof(HARDDRIVE_DEVICE_PATH, SignatureType) == 41, "HARDDRIVE_DEVICE_PATH layout");

struct CDROM_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // The number of the entry in the CD's boot catalog, where 0 is the initial or default entry.
  UINT32 BootEntry;
  UINT64 PartitionStart;
  UINT64 PartitionSize;
};
static_assert(sizeof(CDROM_DEVICE_PATH) == 24, "CDROM_DEVICE_PATH layout");
static_assert(offsetof(CDROM_DEVICE_PATH, PartitionStart) == 8, "CDROM_DEVICE_PATH layout");

// Shares the layout with the hardware and messaging vendor nodes, so the Type field has to tell
// them apart.
typedef VENDOR_DEVICE_PATH MEDIA_VENDOR_DEVICE_PATH;

// The NUL-terminated UCS-2 path name fills the rest of the node.
struct FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Length covers the header, the characters and the NUL: a 4-character name takes 4 + (4 + 1) * 2
  // = 14 bytes. The node may lie at an odd address, so copy the characters out before treating
  // them as CHAR16.
  CHAR16 PathName[];
};
static_assert(sizeof(FILEPATH_DEVICE_PATH) == 4, "FILEPATH_DEVICE_PATH layout");
static_assert(offsetof(FILEPATH_DEVICE_PATH, PathName) == 4, "FILEPATH_DEVICE_PATH layout");
// Size of the part before the name. Add the name's size in bytes, NUL included, to get the node
// Length.
inline constexpr UINTN SIZE_OF_FILEPATH_DEVICE_PATH = offsetof(FILEPATH_DEVICE_PATH, PathName);

struct MEDIA_PROTOCOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Names a protocol by its GUID; it does not point to an interface.
  EFI_GUID Protocol;
};
static_assert(sizeof(MEDIA_PROTOCOL_DEVICE_PATH) == 20, "MEDIA_PROTOCOL_DEVICE_PATH layout");

// A file inside a firmware volume, named by its file GUID.
struct MEDIA_FW_VOL_FILEPATH_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Normally comes after a firmware volume node that says which volume to search; the file GUID
  // alone does not name the volume.
  EFI_GUID FvFileName;
};
static_assert(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH) == 20, "MEDIA_FW_VOL_FILEPATH_DEVICE_PATH layout");

// A firmware volume, named by its volume GUID.
struct MEDIA_FW_VOL_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  EFI_GUID FvName;
};
static_assert(sizeof(MEDIA_FW_VOL_DEVICE_PATH) == 20, "MEDIA_FW_VOL_DEVICE_PATH layout");

struct MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // Explicit filler that places the two 64-bit offsets at 8 and 16; write zero here.
  UINT32 Reserved;
  UINT64 StartingOffset;
  UINT64 EndingOffset;
};
static_assert(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH) == 24, "MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH layout");
static_assert(offsetof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH, StartingOffset) == 8,
              "MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH layout");

struct MEDIA_RAM_DISK_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  // A 64-bit address split into a low and a high half, because it begins at offset 4: address =
  // StartingAddr[0] | ((UINT64)StartingAddr[1] << 32). Widen before shifting, or the high half is
  // lost.
  UINT32 StartingAddr[2];
  UINT32 EndingAddr[2];
  EFI_GUID TypeGuid;
  // Tells apart RAM disks of the same type. As a 2-byte field at offset 36 it ends the node at 38
  // bytes.
  UINT16 Instance;
};
static_assert(sizeof(MEDIA_RAM_DISK_DEVICE_PATH) == 38, "MEDIA_RAM_DISK_DEVICE_PATH layout");
static_assert(offsetof(MEDIA_RAM_DISK_DEVICE_PATH, TypeGuid) == 20, "MEDIA_RAM_DISK_DEVICE_PATH layout");
static_assert(offsetof(MEDIA_RAM_DISK_DEVICE_PATH, Instance) == 36, "MEDIA_RAM_DISK_DEVICE_PATH layout");

// ---------------------------------------------------------------------------
// BIOS boot specification (legacy boot) node
// ---------------------------------------------------------------------------
inline constexpr UINT8 BBS_BBS_DP = 0x01;

inline constexpr UINT16 BBS_TYPE_FLOPPY = 0x01;
inline constexpr UINT16 BBS_TYPE_HARDDRIVE = 0x02;
inline constexpr UINT16 BBS_TYPE_CDROM = 0x03;
inline constexpr UINT16 BBS_TYPE_PCMCIA = 0x04;
inline constexpr UINT16 BBS_TYPE_USB = 0x05;
inline constexpr UINT16 BBS_TYPE_EMBEDDED_NETWORK = 0x06;
// The device types jump from 0x06 to 0x80 and on to 0xFF. DeviceType is 16 bits wide, so compare
// it as a UINT16 and do not index a table with it.
inline constexpr UINT16 BBS_TYPE_BEV = 0x80;
inline constexpr UINT16 BBS_TYPE_UNKNOWN = 0xFF;

// String holds the NUL-terminated ASCII description; an empty one still
// takes its terminator, hence String[1].
struct BBS_BBS_DEVICE_PATH {
  EFI_DEVICE_PATH_PROTOCOL Header;
  UINT16 DeviceType;
  UINT16 StatusFlag;
  // Compute Length from the offset of String, not from sizeof, which already counts one character:
  // "USB" needs 8 + 3 + 1 = 12 bytes, while sizeof + 3 + 1 would give 13.
  CHAR8 String[1];
};
static_assert(sizeof(BBS_BBS_DEVICE_PATH) == 9, "BBS_BBS_DEVICE_PATH layout");
static_assert(offsetof(BBS_BBS_DEVICE_PATH, StatusFlag) == 6, "BBS_BBS_DEVICE_PATH layout");
static_assert(offsetof(BBS_BBS_DEVICE_PATH, String) == 8, "BBS_BBS_DEVICE_PATH layout");

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Device path utilities protocol
// ---------------------------------------------------------------------------
inline constexpr EFI_GUID gEfiDevicePathUtilitiesProtocolGuid = {0x0379BE4E, 0xD706, 0x437D, {0xB0, 0x37, 0xED, 0xB8, 0x2F, 0xB7, 0x72, 0xA4}};

// The result is in bytes and includes the closing end node, so it can be used directly as a copy
// or allocation size.
typedef UINTN(EFIAPI* EFI_DEVICE_PATH_UTILS_GET_DEVICE_PATH_SIZE)(IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath);
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_UTILS_DUP_DEVICE_PATH)(
    IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath);
// Builds a new path from the nodes of Src1 and then Src2, with one end node at the close. The
// inputs are left alone, and the caller frees the result.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_UTILS_APPEND_PATH)(IN CONST EFI_DEVICE_PATH_PROTOCOL* Src1,
                                                                             IN CONST EFI_DEVICE_PATH_PROTOCOL* Src2);
// Adds a single node, where AppendDevicePath adds a whole path. DeviceNode needs no end node after
// it, as its own Length bounds the copy.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_UTILS_APPEND_NODE)(
    IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath, IN CONST EFI_DEVICE_PATH_PROTOCOL* DeviceNode);
// Places an end-instance node between the two parts, so they stay alternatives in one path instead
// of forming a longer single path.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_UTILS_APPEND_INSTANCE)(
    IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath, IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePathInstance);
// Returns a copy of the current instance for the caller to free and moves the pointer on to the
// next one. It becomes NULL after the last instance, so loop on it and keep the original pointer
// for freeing.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_UTILS_GET_NEXT_INSTANCE)(
    IN OUT EFI_DEVICE_PATH_PROTOCOL** DevicePathInstance, OUT UINTN* DevicePathInstanceSize OPTIONAL);
typedef BOOLEAN(EFIAPI* EFI_DEVICE_PATH_UTILS_IS_MULTI_INSTANCE)(IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath);
// NodeLength covers the 4-byte header as well as the data, so it has to be at least 4.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_UTILS_CREATE_NODE)(IN UINT8 NodeType, IN UINT8 NodeSubType,
                                                                             IN UINT16 NodeLength);

// A table of eight function pointers, 64 bytes in all, whose order is part of the protocol ABI.
struct EFI_DEVICE_PATH_UTILITIES_PROTOCOL {
  EFI_DEVICE_PATH_UTILS_GET_DEVICE_PATH_SIZE GetDevicePathSize;
  EFI_DEVICE_PATH_UTILS_DUP_DEVICE_PATH DuplicateDevicePath;
  EFI_DEVICE_PATH_UTILS_APPEND_PATH AppendDevicePath;
  EFI_DEVICE_PATH_UTILS_APPEND_NODE AppendDeviceNode;
  EFI_DEVICE_PATH_UTILS_APPEND_INSTANCE AppendDevicePathInstance;
  EFI_DEVICE_PATH_UTILS_GET_NEXT_INSTANCE GetNextDevicePathInstance;
  EFI_DEVICE_PATH_UTILS_IS_MULTI_INSTANCE IsDevicePathMultiInstance;
  EFI_DEVICE_PATH_UTILS_CREATE_NODE CreateDeviceNode;
};
static_assert(sizeof(EFI_DEVICE_PATH_UTILITIES_PROTOCOL) == 64, "EFI_DEVICE_PATH_UTILITIES_PROTOCOL layout");

// ---------------------------------------------------------------------------
// Device path <-> text protocols (returned strings/paths are pool memory the
// caller frees)
// ---------------------------------------------------------------------------
inline constexpr EFI_GUID gEfiDevicePathToTextProtocolGuid = {0x8B843E20, 0x8132, 0x4852, {0x90, 0xCC, 0x55, 0x1A, 0x4E, 0x4A, 0x7F, 0x1C}};
inline constexpr EFI_GUID gEfiDevicePathFromTextProtocolGuid = {0x05C99A21, 0xC70F, 0x4AD2, {0x8A, 0x5F, 0x35, 0xDF, 0x33, 0x43, 0xF5, 0x1E}};

// DisplayOnly asks for a shorter form that may not convert back to the same node, so pass FALSE
// for text that will be parsed again. AllowShortcuts permits abbreviated node names.
typedef CHAR16*(EFIAPI* EFI_DEVICE_PATH_TO_TEXT_NODE)(IN CONST EFI_DEVICE_PATH_PROTOCOL* DeviceNode,
                                                      IN BOOLEAN DisplayOnly, IN BOOLEAN AllowShortcuts);
typedef CHAR16*(EFIAPI* EFI_DEVICE_PATH_TO_TEXT_PATH)(IN CONST EFI_DEVICE_PATH_PROTOCOL* DevicePath,
                                                      IN BOOLEAN DisplayOnly, IN BOOLEAN AllowShortcuts);

// The node converter comes first and the path converter second. Their signatures are alike, so
// swapping the two slots would still compile.
struct EFI_DEVICE_PATH_TO_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_TO_TEXT_NODE ConvertDeviceNodeToText;
  EFI_DEVICE_PATH_TO_TEXT_PATH ConvertDevicePathToText;
};
static_assert(sizeof(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL) == 16, "EFI_DEVICE_PATH_TO_TEXT_PROTOCOL layout");

// Takes the text of one node, whereas the next prototype parses a full path. Both results have the
// same pointer type, but a lone node must not be walked as if an end node followed it.
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_FROM_TEXT_NODE)(IN CONST CHAR16* TextDeviceNode);
typedef EFI_DEVICE_PATH_PROTOCOL*(EFIAPI* EFI_DEVICE_PATH_FROM_TEXT_PATH)(IN CONST CHAR16* TextDevicePath);

struct EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL {
  EFI_DEVICE_PATH_FROM_TEXT_NODE ConvertTextToDeviceNode;
  EFI_DEVICE_PATH_FROM_TEXT_PATH ConvertTextToDevicePath;
};
static_assert(sizeof(EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL) == 16, "EFI_DEVICE_PATH_FROM_TEXT_PROTOCOL layout");
