// Text forms of the messaging nodes (type 3) for storage buses, USB, serial
// lines and vendor-defined messaging nodes (terminal types, flow control).
// Networks have their own file.
#include <array>
#include <stdexcept>

#include "host/devicepath/NodeText.h"

namespace qx::host::devicepath {

namespace {

// Converts the messaging nodes of storage buses, USB, serial lines and vendor GUIDs between bytes
// and text. The format functions check the node length and read fields at fixed offsets after the
// 4-byte header; the parse functions, found by keyword in the table at the end, write those fields
// back in node order. Word tables and alias tables serve both directions, and a position in them
// is either the stored value or a template argument, so their order matters. Where no special
// keyword fits, vendor and USB class nodes fall back to a general form.
constexpr EFI_GUID kDebugPortGuid = {0xEBA4E8D2, 0x3858, 0x41EC, {0xA2, 0x81, 0x26, 0x47, 0xBA, 0x96, 0x60, 0xD0}};

// The GUID is pointed to, not copied, so users of the table dereference it, and the GUID must live
// as long as the table. The globals used below do.
struct VendorAlias {
  std::string_view name;
  const EFI_GUID* guid;
};

// Vendor messaging nodes that UEFI names by their GUID alone.
const std::array<VendorAlias, 5> kVendorAliases{{
    {"VenPcAnsi", &gEfiPcAnsiGuid},
    {"VenVt100", &gEfiVT100Guid},
    {"VenVt100Plus", &gEfiVT100PlusGuid},
    {"VenUtf8", &gEfiVTUTF8Guid},
    {"DebugPort", &kDebugPortGuid},
}};

// FlowControlMap bits 1:0.
constexpr std::string_view kFlowControl[] = {"None", "Hardware", "XonXoff"};

// subClass is an int so that -1 stays distinct from the byte values 0 to 255.
struct UsbClassAlias {
  std::string_view name;
  uint8_t deviceClass;
  int subClass;  // -1: any, given in the text
};

// The position is the template argument of parseUsbClassAlias, so new entries belong at the end
// unless kParsers is renumbered. Class 0xFE occurs three times and is told apart by its subclass.
constexpr UsbClassAlias kUsbClassAliases[] = {
    {"UsbAudio", 0x01, -1},
    {"UsbCDCControl", 0x02, -1},
    {"UsbHID", 0x03, -1},
    {"UsbImage", 0x06, -1},
    {"UsbPrinter", 0x07, -1},
    {"UsbMassStorage", 0x08, -1},
    {"UsbHub", 0x09, -1},
    {"UsbCDCData", 0x0A, -1},
    {"UsbSmartCard", 0x0B, -1},
    {"UsbVideo", 0x0E, -1},
    {"UsbDiagnostic", 0xDC, -1},
    {"UsbWireless", 0xE0, -1},
    {"UsbDeviceFirmwareUpdate", 0xFE, 1},
    {"UsbIrdaBridge", 0xFE, 2},
    {"UsbTestAndMeasurement", 0xFE, 3},
};

// In this and the next three tables the index is the stored value: N is stored as 1 and O as 3.
constexpr std::string_view kParity[] = {"D", "N", "E", "O", "M", "S"};
// Words and stored values differ here: the word 1.5 is stored as 2, and the word 2 as 3.
constexpr std::string_view kStopBits[] = {"D", "1", "1.5", "2"};
constexpr std::string_view kControllers[] = {"Primary", "Secondary"};
constexpr std::string_view kDrives[] = {"Master", "Slave"};

// A value past the end of the table is written as a hexadecimal number instead, so such a node
// still gets a text.
std::string keywordText(std::span<const std::string_view> words, uint64_t value) {
  return value < words.size() ? std::string(words[value]) : hexNumber(value);
}

// Tries the specific names first and ends with VenMsg, which covers unknown GUIDs, unexpected
// lengths and unlisted flow control values.
std::string formatVendor(const NodeReader& node) {
  EFI_GUID guid = node.guid(4);
  // The aliases take no arguments, so they fit only a node that ends right after its GUID. With
  // further data the alias would drop those bytes from the text.
  if (node.length() == sizeof(VENDOR_DEVICE_PATH)) {
    for (const auto& alias : kVendorAliases) {
      if (guid == *alias.guid) return std::string(alias.name) + "()";
    }
  }
  if (guid == gEfiUartDevicePathGuid && node.length() == sizeof(UART_FLOW_CONTROL_DEVICE_PATH)) {
    // The map follows the 16-byte GUID, at 4 + 16 = 20. The whole value is compared, so a map of 3
    // or more goes on to VenMsg.
    uint32_t map = node.u32(20);
    if (map < std::size(kFlowControl)) return "UartFlowCtrl(" + std::string(kFlowControl[map]) + ")";
  }
  return vendorText("VenMsg", node);
}

// A baud rate or data bit count of 0 is written as DEFAULT, which numberOrDefault turns back into
// 0. The four bytes at offset 4 are not shown.
std::string formatUart(const NodeReader& node) {
  node.expectLength(sizeof(UART_DEVICE_PATH));
  uint64_t baud = node.u64(8);
  uint8_t dataBits = node.u8(16);
  return "Uart(" + (baud == 0 ? std::string("DEFAULT") : decimal(baud)) + "," +
         (dataBits == 0 ? std::string("DEFAULT") : decimal(dataBits)) + "," + keywordText(kParity, node.u8(17)) + "," +
         keywordText(kStopBits, node.u8(18)) + ")";
}

// Looks for a keyword that implies the class, and for some entries the subclass too. What the
// keyword implies is left out of its arguments. Class 8, subclass 6, protocol 80 gives
// UsbMassStorage(vendor,product,6,80).
std::string formatUsbClass(const NodeReader& node) {
  node.expectLength(sizeof(USB_CLASS_DEVICE_PATH));
  uint16_t vendor = node.u16(4);
  uint16_t product = node.u16(6);
  uint8_t deviceClass = node.u8(8);
  uint8_t subClass = node.u8(9);
  uint8_t protocol = node.u8(10);
  std::string ids = hexNumber(vendor) + "," + hexNumber(product) + ",";
  for (const auto& alias : kUsbClassAliases) {
    // The search goes on after a subclass mismatch, because a later entry may have the same class.
    // Class 0xFE with subclass 2 passes one entry before it reaches UsbIrdaBridge; subclass 4
    // matches none and ends up as UsbClass.
    if (alias.deviceClass != deviceClass) continue;
    if (alias.subClass < 0)
      return std::string(alias.name) + "(" + ids + decimal(subClass) + "," + decimal(protocol) + ")";
    if (alias.subClass == subClass) return std::string(alias.name) + "(" + ids + decimal(protocol) + ")";
  }
  return "UsbClass(" + ids + hexNumber(deviceClass) + "," + hexNumber(subClass) + "," + hexNumber(protocol) + ")";
}

// The serial number is UCS-2 and runs to the end of the node without a terminator, so its length
// comes from the node length. It is narrowed to bytes, and a character that needs its high byte is
// refused.
std::string formatUsbWwid(const NodeReader& node) {
  node.expectAtLeast(sizeof(USB_WWID_DEVICE_PATH));
  auto serial = node.rest(sizeof(USB_WWID_DEVICE_PATH));
  if (serial.size() % 2 != 0) throw std::out_of_range("partial UCS-2 character");
  std::vector<uint8_t> ascii;
  for (size_t i = 0; i < serial.size(); i += 2) {
    if (serial[i + 1] != 0) throw std::out_of_range("serial number beyond ASCII");
    ascii.push_back(serial[i]);
  }
  std::string text = printableAscii(ascii);
  // The text form puts the serial number in quotes, so a quote inside it would make its end
  // ambiguous.
  if (text.find('"') != std::string::npos) throw std::out_of_range("quote in serial number");
  // The interface number is stored first, at offset 4, but shown third, after vendor and product.
  return "UsbWwid(" + hexNumber(node.u16(6)) + "," + hexNumber(node.u16(8)) + "," + hexNumber(node.u16(4)) + ",\"" +
         text + "\")";
}

}  // namespace

// Network subtypes also give nullopt here; formatNetworkNode has their text forms.
std::optional<std::string> formatMessagingNode(const NodeReader& node) {
  switch (node.subType()) {
    case MSG_ATAPI_DP:
      node.expectLength(sizeof(ATAPI_DEVICE_PATH));
      // Controller and drive are written as numbers, although parseAta also takes the words
      // Primary, Secondary, Master and Slave.
      return "Ata(" + decimal(node.u8(4)) + "," + decimal(node.u8(5)) + "," + decimal(node.u16(6)) + ")";
    case MSG_SCSI_DP:
      node.expectLength(sizeof(SCSI_DEVICE_PATH));
      return "SCSI(" + decimal(node.u16(4)) + "," + decimal(node.u16(6)) + ")";
    case MSG_FIBRECHANNEL_DP:
      node.expectLength(sizeof(FIBRECHANNEL_DEVICE_PATH));
      return "Fibre(" + hexNumber(node.u64(8)) + "," + hexNumber(node.u64(16)) + ")";
    case MSG_FIBRECHANNELEX_DP:
      node.expectLength(sizeof(FIBRECHANNELEX_DEVICE_PATH));
      // These two fields are byte arrays, so their digits are shown in stored order, unlike the
      // little-endian numbers of Fibre. parseFibreEx writes them big-endian to match.
      return "FibreEx(0x" + hexDigits(node.bytes(8, 8)) + ",0x" + hexDigits(node.bytes(16, 8)) + ")";
    case MSG_1394_DP: node.expectLength(sizeof(F1394_DEVICE_PATH)); return "I1394(" + hexNumber(node.u64(8)) + ")";
    case MSG_USB_DP:
      node.expectLength(sizeof(USB_DEVICE_PATH));
      return "USB(" + decimal(node.u8(4)) + "," + decimal(node.u8(5)) + ")";
    case MSG_I2O_DP: node.expectLength(sizeof(I2O_DEVICE_PATH)); return "I2O(" + decimal(node.u32(4)) + ")";
    case MSG_VENDOR_DP: return formatVendor(node);
    case MSG_UART_DP: return formatUart(node);
    case MSG_USB_CLASS_DP: return formatUsbClass(node);
    case MSG_USB_WWID_DP: return formatUsbWwid(node);
    case MSG_DEVICE_LOGICAL_UNIT_DP:
      node.expectLength(sizeof(DEVICE_LOGICAL_UNIT_DEVICE_PATH));
      return "Unit(" + decimal(node.u8(4)) + ")";
    case MSG_SATA_DP:
      node.expectLength(sizeof(SATA_DEVICE_PATH));
      return "Sata(" + decimal(node.u16(4)) + "," + decimal(node.u16(6)) + "," + decimal(node.u16(8)) + ")";
    case MSG_NVME_NAMESPACE_DP: {
      node.expectLength(sizeof(NVME_NAMESPACE_DEVICE_PATH));
      static constexpr char kDigits[] = "0123456789ABCDEF";
      std::string eui;
      // The identifier is shown byte by byte in stored order, with two digits for each byte, so
      // 0x0A keeps its leading zero. The dash goes in before each byte but the first.
      for (uint8_t byte : node.bytes(8, 8)) {
        if (!eui.empty()) eui += "-";
        eui += kDigits[byte >> 4];
        eui += kDigits[byte & 0xF];
      }
      return "NVMe(" + hexNumber(node.u32(4)) + "," + eui + ")";
    }
    case MSG_UFS_DP:
      node.expectLength(sizeof(UFS_DEVICE_PATH));
      return "UFS(" + decimal(node.u8(4)) + ",0x" + hexDigits(node.bytes(5, 1)) + ")";
    case MSG_SD_DP: node.expectLength(sizeof(SD_DEVICE_PATH)); return "SD(" + decimal(node.u8(4)) + ")";
    case MSG_EMMC_DP: node.expectLength(sizeof(EMMC_DEVICE_PATH)); return "eMMC(" + decimal(node.u8(4)) + ")";
    case MSG_NVDIMM_NAMESPACE_DP:
      node.expectLength(sizeof(NVDIMM_NAMESPACE_DEVICE_PATH));
      return "NVDIMM(" + guidText(node.guid(4)) + ")";
    default: return std::nullopt;
  }
}

namespace {

// Words become their table index: Ata(Secondary,Master,0) writes 01 00 and then a 16-bit 0.
void parseAta(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(3);
  out.u8(args.keywordOrNumber(0, kControllers, 0xFF));
  out.u8(args.keywordOrNumber(1, kDrives, 0xFF));
  out.u16(args.number(2, 0xFFFF));
}

void parseScsi(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u16(args.number(0, 0xFFFF));
  out.u16(args.number(1, 0xFFFF));
}

void parseFibre(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  // Fills offsets 4 to 7, which the text does not show, so that the first 64-bit field starts at
  // 8, where the formatter reads it. FibreEx, I1394 and Uart need the same filler.
  out.u32(0);
  out.u64(args.number(0, UINT64_MAX));
  out.u64(args.number(1, UINT64_MAX));
}

void parseFibreEx(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u32(0);
  // Big-endian keeps the digits in the order they were typed: 0x0102030405060708 is stored with 01
  // first, where u64 would put 08 first.
  out.u64BigEndian(args.number(0, UINT64_MAX));
  out.u64BigEndian(args.number(1, UINT64_MAX));
}

void parse1394(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u32(0);
  out.u64(args.number(0, UINT64_MAX));
}

void parseUsb(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u8(args.number(0, 0xFF));
  out.u8(args.number(1, 0xFF));
}

void parseI2o(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u32(args.number(0, UINT32_MAX));
}

// Writes the GUID and nothing after it. The resulting node has the exact length for which
// formatVendor looks up an alias.
template <size_t Alias>
void parseVendorAlias(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(0);
  out.guid(*kVendorAliases[Alias].guid);
}

// Serves two keywords, UartFlowCtrl and UartFlowControl; formatVendor writes the first. A number
// outside the word list is accepted, but such a node is shown as VenMsg.
void parseFlowControl(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.guid(gEfiUartDevicePathGuid);
  out.u32(args.keywordOrNumber(0, kFlowControl, UINT32_MAX));
}

// DEFAULT is the sole word in its table, so it has index 0, and 0 is what the node stores for a
// default.
uint64_t numberOrDefault(const NodeArgs& args, size_t index, uint64_t max) {
  static constexpr std::string_view kDefault[] = {"DEFAULT"};
  return args.keywordOrNumber(index, kDefault, max);
}

void parseUart(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(4);
  out.u32(0);
  out.u64(numberOrDefault(args, 0, UINT64_MAX));
  out.u8(numberOrDefault(args, 1, 0xFF));
  out.u8(args.keywordOrNumber(2, kParity, 0xFF));
  out.u8(args.keywordOrNumber(3, kStopBits, 0xFF));
}

// Missing arguments become 0xFFFF for the IDs and 0xFF for the other fields, which UEFI treats as
// matching any device.
void parseUsbClass(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(5);
  out.u16(args.numberOr(0, 0xFFFF, 0xFFFF));
  out.u16(args.numberOr(1, 0xFFFF, 0xFFFF));
  out.u8(args.numberOr(2, 0xFF, 0xFF));
  out.u8(args.numberOr(3, 0xFF, 0xFF));
  out.u8(args.numberOr(4, 0xFF, 0xFF));
}

// The keyword supplies the class, and the subclass too if the table fixes it, which moves the
// protocol from argument 3 to argument 2. UsbIrdaBridge writes FE 02 and then argument 2; UsbHub
// writes 09 and then arguments 2 and 3.
template <size_t Alias>
void parseUsbClassAlias(const NodeArgs& args, NodeWriter& out) {
  const auto& alias = kUsbClassAliases[Alias];
  bool fixedSubClass = alias.subClass >= 0;
  args.expectAtMost(fixedSubClass ? 3 : 4);
  out.u16(args.numberOr(0, 0xFFFF, 0xFFFF));
  out.u16(args.numberOr(1, 0xFFFF, 0xFFFF));
  out.u8(alias.deviceClass);
  if (fixedSubClass) {
    out.u8(static_cast<uint8_t>(alias.subClass));
    out.u8(args.numberOr(2, 0xFF, 0xFF));
  } else {
    out.u8(args.numberOr(2, 0xFF, 0xFF));
    out.u8(args.numberOr(3, 0xFF, 0xFF));
  }
}

void parseUsbWwid(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(4);
  // Vendor and product come first in the text but after the interface number in the node, so they
  // are held until it is written.
  uint64_t vendor = args.number(0, 0xFFFF);
  uint64_t product = args.number(1, 0xFFFF);
  out.u16(args.number(2, 0xFFFF));
  out.u16(vendor);
  out.u16(product);
  std::string_view serial = args.at(3);
  // The quotes are optional in the text and are not stored. The length test keeps a lone quote
  // from counting as both the opening and the closing one.
  if (serial.size() >= 2 && serial.front() == '"' && serial.back() == '"') serial = serial.substr(1, serial.size() - 2);
  expectPrintableAscii(args, 3);
  // Widens each character to a 16-bit unit and adds no terminator; formatUsbWwid would take one
  // for part of the serial number.
  for (char c : serial) out.u16(static_cast<uint8_t>(c));
}

void parseUnit(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u8(args.number(0, 0xFF));
}

// The port is required. A missing second argument becomes 0xFFFF, the UEFI value for a device
// attached without a port multiplier, and a missing third becomes 0.
void parseSata(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(3);
  out.u16(args.number(0, 0xFFFF));
  out.u16(args.numberOr(1, 0xFFFF, 0xFFFF));
  out.u16(args.numberOr(2, 0xFFFF, 0));
}

void parseNvme(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u32(args.number(0, UINT32_MAX));
  std::string digits;
  // Dashes are dropped wherever they stand, so the same digits without dashes are accepted too.
  // The byte count below is what decides.
  for (char c : args.at(1)) {
    if (c != '-') digits.push_back(c);
  }
  NodeArgs eui(args.name(), digits);
  auto bytes = eui.hexBytes(0);
  // Reported through args, not eui, so that the error points to the second argument as the user
  // wrote it.
  if (bytes.size() != 8) args.fail(1, "expected an EUI-64 of eight bytes (xx-xx-xx-xx-xx-xx-xx-xx)");
  out.bytes(bytes);
}

void parseUfs(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u8(args.number(0, 0xFF));
  out.u8(args.number(1, 0xFF));
}

// Shared by SD and eMMC, whose nodes both hold a single byte after the header.
void parseSlot(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u8(args.number(0, 0xFF));
}

void parseNvdimm(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.guid(args.guid(0));
}

constexpr uint8_t kMessaging = MESSAGING_DEVICE_PATH;

// Several keywords may share a subtype, as the vendor and USB class ones do. The numbers in angle
// brackets are positions in kVendorAliases and kUsbClassAliases and must follow those tables.
constexpr NodeParser kParsers[] = {
    {"Ata", kMessaging, MSG_ATAPI_DP, parseAta},
    {"SCSI", kMessaging, MSG_SCSI_DP, parseScsi},
    {"Fibre", kMessaging, MSG_FIBRECHANNEL_DP, parseFibre},
    {"FibreEx", kMessaging, MSG_FIBRECHANNELEX_DP, parseFibreEx},
    {"I1394", kMessaging, MSG_1394_DP, parse1394},
    {"USB", kMessaging, MSG_USB_DP, parseUsb},
    {"I2O", kMessaging, MSG_I2O_DP, parseI2o},
    {"VenMsg", kMessaging, MSG_VENDOR_DP, parseVendor},
    {"VenPcAnsi", kMessaging, MSG_VENDOR_DP, parseVendorAlias<0>},
    {"VenVt100", kMessaging, MSG_VENDOR_DP, parseVendorAlias<1>},
    {"VenVt100Plus", kMessaging, MSG_VENDOR_DP, parseVendorAlias<2>},
    {"VenUtf8", kMessaging, MSG_VENDOR_DP, parseVendorAlias<3>},
    {"DebugPort", kMessaging, MSG_VENDOR_DP, parseVendorAlias<4>},
    {"UartFlowCtrl", kMessaging, MSG_VENDOR_DP, parseFlowControl},
    {"UartFlowControl", kMessaging, MSG_VENDOR_DP, parseFlowControl},
    {"Uart", kMessaging, MSG_UART_DP, parseUart},
    {"UsbClass", kMessaging, MSG_USB_CLASS_DP, parseUsbClass},
    {"UsbAudio", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<0>},
    {"UsbCDCControl", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<1>},
    {"UsbHID", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<2>},
    {"UsbImage", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<3>},
    {"UsbPrinter", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<4>},
    {"UsbMassStorage", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<5>},
    {"UsbHub", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<6>},
    {"UsbCDCData", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<7>},
    {"UsbSmartCard", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<8>},
    {"UsbVideo", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<9>},
    {"UsbDiagnostic", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<10>},
    {"UsbWireless", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<11>},
    {"UsbDeviceFirmwareUpdate", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<12>},
    {"UsbIrdaBridge", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<13>},
    {"UsbTestAndMeasurement", kMessaging, MSG_USB_CLASS_DP, parseUsbClassAlias<14>},
    {"UsbWwid", kMessaging, MSG_USB_WWID_DP, parseUsbWwid},
    {"Unit", kMessaging, MSG_DEVICE_LOGICAL_UNIT_DP, parseUnit},
    {"Sata", kMessaging, MSG_SATA_DP, parseSata},
    {"NVMe", kMessaging, MSG_NVME_NAMESPACE_DP, parseNvme},
    {"UFS", kMessaging, MSG_UFS_DP, parseUfs},
    {"SD", kMessaging, MSG_SD_DP, parseSlot},
    {"eMMC", kMessaging, MSG_EMMC_DP, parseSlot},
    {"NVDIMM", kMessaging, MSG_NVDIMM_NAMESPACE_DP, parseNvdimm},
};

}  // namespace

std::span<const NodeParser> messagingNodeParsers() { return kParsers; }

}  // namespace qx::host::devicepath
