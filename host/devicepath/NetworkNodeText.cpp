// Text forms of the messaging nodes of networks (type 3): MAC, IPv4, IPv6,
// VLAN, URI, DNS, iSCSI, InfiniBand, Wi-Fi and Bluetooth.
#include <array>
#include <cstdio>
#include <stdexcept>

#include "host/devicepath/NodeText.h"

namespace qx::host::devicepath {

namespace {

// Converts network messaging nodes between bytes and text. Small helpers handle addresses, ports,
// protocols and colon-separated bytes in each direction, and the node functions combine them. The
// format functions read fixed offsets after the 4-byte header; the parse functions, found through
// the keyword table, write fields in node order, so arguments are often used out of their text
// order. IPv4 and IPv6 nodes come in a short and a long form: the formatter tells them apart by
// length, the parser by the number of arguments.
constexpr std::string_view kIpv4Kinds[] = {"DHCP", "Static"};
// The index is the address origin byte stored in the node, so the order is fixed.
constexpr std::string_view kIpv6Origins[] = {"Static", "StatelessAutoConfigure", "StatefulAutoConfigure"};
// Header 4, two addresses of 4, two ports of 2, protocol 2 and one kind byte: 4 + 8 + 4 + 2 + 1 =
// 19.
constexpr size_t kIpv4LegacyLength = 19;  // before the gateway and subnet mask were added
// The same sum with 16-byte addresses: 4 + 32 + 4 + 2 + 1 = 43.
constexpr size_t kIpv6LegacyLength = 43;  // before the prefix length and gateway were added

std::string ipv4Text(std::span<const uint8_t> address) {
  return decimal(address[0]) + "." + decimal(address[1]) + "." + decimal(address[2]) + "." + decimal(address[3]);
}

// Writes eight groups without leading zeros and does not shorten runs of zeros to a double colon.
// Bytes 00 01 give 1. A group has at most four digits, so it fits the buffer with its terminator.
std::string ipv6Text(std::span<const uint8_t> address) {
  std::string text;
  char group[8];
  for (size_t i = 0; i < 16; i += 2) {
    std::snprintf(group, sizeof group, "%x", (address[i] << 8) | address[i + 1]);
    if (i > 0) text += ":";
    text += group;
  }
  return text;
}

// 6 and 17 are the IP protocol numbers of TCP and UDP. parseProtocol reverses this and takes a
// missing protocol as 0.
std::string protocolText(uint16_t protocol) {
  if (protocol == 6) return "TCP";
  if (protocol == 17) return "UDP";
  return hexNumber(protocol);
}

uint64_t parseProtocol(const NodeArgs& args, size_t index) {
  std::string_view text = args.at(index);
  if (text == "TCP") return 6;
  if (text == "UDP") return 17;
  return args.numberOr(index, 0xFFFF, 0);
}

// Port 0 means no port and is left out. IPv6 needs the brackets, since the colon before the port
// would otherwise look like one more group separator.
std::string withPort(std::string address, uint16_t port, bool bracket) {
  if (port == 0) return address;
  return (bracket ? "[" + address + "]" : address) + ":" + decimal(port);
}

// Holds either address family. IPv4 fills the first four bytes and leaves the rest zero, which
// parseDns relies on when it writes 16 bytes. Port 0 means none was given.
struct Address {
  std::array<uint8_t, 16> bytes{};
  uint16_t port = 0;
};

// "a.b.c.d" or "a.b.c.d:port".
Address parseIpv4(const NodeArgs& args, size_t index) {
  std::string_view text = args.at(index);
  Address result;
  // The port is cut off first, so the loop below sees nothing but the address.
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    NodeArgs port(args.name(), text.substr(colon + 1));
    result.port = static_cast<uint16_t>(port.number(0, 0xFFFF));
    text = text.substr(0, colon);
  }
  size_t part = 0;
  while (part < 4) {
    size_t dot = text.find('.');
    NodeArgs octet(args.name(), text.substr(0, dot));
    // An octet must be present, at most 255 and without a 0x prefix.
    if (!octet.has(0) || !octet.tryNumber(0, 0xFF) || octet.at(0).starts_with("0x")) {
      args.fail(index, "expected a dotted IPv4 address");
    }
    result.bytes[part++] = static_cast<uint8_t>(*octet.tryNumber(0, 0xFF));
    if (dot == std::string_view::npos) break;
    text = text.substr(dot + 1);
  }
  if (part != 4 || text.find('.') != std::string_view::npos) args.fail(index, "expected a dotted IPv4 address");
  return result;
}

// Eight colon-separated groups, "::" standing for a run of zero groups, with
// an optional "[address]:port".
Address parseIpv6(const NodeArgs& args, size_t index) {
  std::string_view text = args.at(index);
  Address result;
  // A port is accepted only after a bracketed address. For [1::2]:80 the closing bracket is at 5,
  // the rest is :80, and the address is the four characters between the brackets.
  if (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos) args.fail(index, "missing ']'");
    std::string_view rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') args.fail(index, "expected ':port' after ']'");
      NodeArgs port(args.name(), rest.substr(1));
      result.port = static_cast<uint16_t>(port.number(0, 0xFFFF));
    }
    text = text.substr(1, close - 1);
  }
  // Groups before the double colon go to head and those after it to tail; the zeros are put
  // between them at the end. Without a double colon, head takes them all.
  std::vector<uint16_t> head, tail;
  bool compressed = false;
  auto readGroups = [&](std::string_view part, std::vector<uint16_t>& groups) {
    // An empty side is valid, because a double colon may begin or end the address.
    if (part.empty()) return;
    for (;;) {
      size_t colon = part.find(':');
      std::string digits(part.substr(0, colon));
      // An empty group here comes from a stray colon or a second double colon, and is refused. The
      // limit of four digits keeps the value within 16 bits.
      if (digits.empty() || digits.size() > 4 ||
          digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        args.fail(index, "expected an IPv6 address");
      }
      groups.push_back(static_cast<uint16_t>(std::stoul(digits, nullptr, 16)));
      if (colon == std::string_view::npos) return;
      part = part.substr(colon + 1);
    }
  };
  if (size_t gap = text.find("::"); gap != std::string_view::npos) {
    compressed = true;
    readGroups(text.substr(0, gap), head);
    readGroups(text.substr(gap + 2), tail);
  } else {
    readGroups(text, head);
  }
  size_t total = head.size() + tail.size();
  // A double colon must stand for at least one zero group, so at most seven may be written out.
  // Without it exactly eight are needed.
  if ((compressed && total > 7) || (!compressed && total != 8)) args.fail(index, "expected an IPv6 address");
  std::vector<uint16_t> groups = head;
  // For 1::2, head grows from one group to 8 - 1 = 7 with zeros, and the tail then makes eight.
  // With an empty tail, head already has eight and does not change.
  groups.resize(8 - tail.size(), 0);
  groups.insert(groups.end(), tail.begin(), tail.end());
  for (size_t i = 0; i < 8; ++i) {
    // Groups are stored high byte first, in network order, as ipv6Text reads them.
    result.bytes[2 * i] = static_cast<uint8_t>(groups[i] >> 8);
    result.bytes[2 * i + 1] = static_cast<uint8_t>(groups[i]);
  }
  return result;
}

std::string colonBytes(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    if (!text.empty()) text += ":";
    text += hexDigits(std::span(&byte, 1));
  }
  return text;
}

// Colons are dropped wherever they stand, and the joined digits must give exactly count bytes. A
// byte therefore needs both its digits: 0A, not A.
std::vector<uint8_t> parseColonBytes(const NodeArgs& args, size_t index, size_t count) {
  std::string digits;
  for (char c : args.at(index)) {
    if (c != ':') digits.push_back(c);
  }
  auto bytes = NodeArgs(args.name(), digits).hexBytes(0);
  if (bytes.size() != count) args.fail(index, "expected " + decimal(count) + " bytes (xx:xx:...)");
  return bytes;
}

// The node stores the local address and port before the remote ones, but the text starts with the
// remote side. Gateway and mask are shown only for the long form; any length other than the two
// known ones is left to expectLength to reject.
std::string formatIpv4(const NodeReader& node) {
  if (node.length() != kIpv4LegacyLength) node.expectLength(sizeof(IPv4_DEVICE_PATH));
  std::string text = "IPv4(" + withPort(ipv4Text(node.bytes(8, 4)), node.u16(14), false) + "," +
                     protocolText(node.u16(16)) + "," +
                     (node.u8(18) < 2 ? std::string(kIpv4Kinds[node.u8(18)]) : hexNumber(node.u8(18))) + "," +
                     withPort(ipv4Text(node.bytes(4, 4)), node.u16(12), false);
  if (node.length() == sizeof(IPv4_DEVICE_PATH))
    text += "," + ipv4Text(node.bytes(19, 4)) + "," + ipv4Text(node.bytes(23, 4));
  return text + ")";
}

// Follows formatIpv4, with 16-byte addresses and bracketed ports. The long form adds the prefix
// length at 43 and the gateway at 44.
std::string formatIpv6(const NodeReader& node) {
  if (node.length() != kIpv6LegacyLength) node.expectLength(sizeof(IPv6_DEVICE_PATH));
  uint8_t origin = node.u8(42);
  std::string text = "IPv6(" + withPort(ipv6Text(node.bytes(20, 16)), node.u16(38), true) + "," +
                     protocolText(node.u16(40)) + "," +
                     (origin < std::size(kIpv6Origins) ? std::string(kIpv6Origins[origin]) : hexNumber(origin)) + "," +
                     withPort(ipv6Text(node.bytes(4, 16)), node.u16(36), true);
  if (node.length() == sizeof(IPv6_DEVICE_PATH)) {
    text += "," + decimal(node.u8(43)) + "," + ipv6Text(node.bytes(44, 16));
  }
  return text + ")";
}

std::string formatMac(const NodeReader& node) {
  node.expectLength(sizeof(MAC_ADDR_DEVICE_PATH));
  uint8_t ifType = node.u8(36);
  // Ethernet (and the unspecified type 0) use six bytes of the 32.
  size_t size = ifType <= 1 ? 6 : 32;
  // For other interface types the whole 32-byte field is shown, because the node does not say how
  // many bytes are in use.
  return "MAC(" + hexDigits(node.bytes(4, size)) + "," + decimal(ifType) + ")";
}

// LoginOption bits as the UEFI specification lays them out (and efibootmgr
// reads them): bits 1:0 header digest, 3:2 data digest, 11:10 the
// authentication method (10b: none), bit 12 one-way CHAP.
constexpr uint16_t kHeaderDigestMask = 0x0003;
constexpr uint16_t kDataDigestMask = 0x000C;
// A digest is a two-bit field in which 10b selects CRC32C. The formatter therefore masks the field
// and compares it whole, rather than testing one bit.
constexpr uint16_t kHeaderDigestCrc32c = 0x0002;
// The same 10b, two bits higher: 2 << 2 = 8.
constexpr uint16_t kDataDigestCrc32c = 0x0008;
constexpr uint16_t kAuthMethodNone = 0x0800;
constexpr uint16_t kChapUni = 0x1000;

// The target name takes the rest of the node, without a terminator. It is stored last but shown
// first.
std::string formatIscsi(const NodeReader& node) {
  node.expectAtLeast(sizeof(ISCSI_DEVICE_PATH));
  uint16_t options = node.u16(6);
  uint64_t lun = 0;
  // The LUN is an array of eight bytes, most significant first, so it is assembled by shifting: 00
  // 01 followed by six zero bytes gives 0x0001000000000000.
  for (uint8_t byte : node.bytes(8, 8)) lun = (lun << 8) | byte;
  std::string name = printableAscii(node.rest(sizeof(ISCSI_DEVICE_PATH)));
  // The no-authentication value is tested first, because the CHAP direction bit matters only when
  // CHAP is in use. With neither set, the result is CHAP_BI.
  std::string auth = (options & kAuthMethodNone) ? "None" : (options & kChapUni) ? "CHAP_UNI" : "CHAP_BI";
  uint16_t protocol = node.u16(4);
  return "iSCSI(" + name + "," + decimal(node.u16(16)) + "," + hexNumber(lun) + "," +
         ((options & kHeaderDigestMask) == kHeaderDigestCrc32c ? "CRC32C" : "None") + "," +
         ((options & kDataDigestMask) == kDataDigestCrc32c ? "CRC32C" : "None") + "," + auth + "," +
         (protocol == 0 ? std::string("TCP") : hexNumber(protocol)) + ")";
}

std::string formatDns(const NodeReader& node) {
  node.expectAtLeast(sizeof(DNS_DEVICE_PATH));
  uint8_t isIpv6 = node.u8(4);
  // Each server takes 16 bytes, IPv4 ones too. This check ensures that the reads in the loop end
  // exactly at the end of the node.
  if (isIpv6 > 1 || (node.length() - sizeof(DNS_DEVICE_PATH)) % 16 != 0) {
    throw std::out_of_range("partial DNS server address");
  }
  std::string text = "Dns(";
  for (size_t offset = sizeof(DNS_DEVICE_PATH); offset < node.length(); offset += 16) {
    if (offset > sizeof(DNS_DEVICE_PATH)) text += ",";
    // An IPv4 server uses the first 4 bytes of its 16-byte slot; the other 12 are not shown.
    text += isIpv6 ? ipv6Text(node.bytes(offset, 16)) : ipv4Text(node.bytes(offset, 4));
  }
  return text + ")";
}

// The SSID field is always 32 bytes, padded with zeros. The name ends at the first zero byte, or
// fills the field if there is none.
std::string formatWifi(const NodeReader& node) {
  node.expectLength(sizeof(WIFI_DEVICE_PATH));
  auto ssid = node.bytes(4, 32);
  size_t end = 0;
  while (end < ssid.size() && ssid[end] != 0) ++end;
  return "Wi-Fi(" + printableAscii(ssid.first(end)) + ")";
}

}  // namespace

std::optional<std::string> formatNetworkNode(const NodeReader& node) {
  switch (node.subType()) {
    case MSG_MAC_ADDR_DP: return formatMac(node);
    case MSG_IPv4_DP: return formatIpv4(node);
    case MSG_IPv6_DP: return formatIpv6(node);
    case MSG_VLAN_DP: node.expectLength(sizeof(VLAN_DEVICE_PATH)); return "Vlan(" + decimal(node.u16(4)) + ")";
    // There is no length check because the URI is whatever follows the header, possibly nothing.
    case MSG_URI_DP: return "Uri(" + printableAscii(node.rest(4)) + ")";
    case MSG_DNS_DP: return formatDns(node);
    case MSG_ISCSI_DP: return formatIscsi(node);
    case MSG_INFINIBAND_DP:
      node.expectLength(sizeof(INFINIBAND_DEVICE_PATH));
      return "Infiniband(" + hexNumber(node.u32(4)) + "," + guidText(node.guid(8)) + "," + hexNumber(node.u64(24)) +
             "," + hexNumber(node.u64(32)) + "," + hexNumber(node.u64(40)) + ")";
    case MSG_WIFI_DP: return formatWifi(node);
    case MSG_BLUETOOTH_DP:
      node.expectLength(sizeof(BLUETOOTH_DEVICE_PATH));
      return "Bluetooth(" + colonBytes(node.bytes(4, 6)) + ")";
    case MSG_BLUETOOTH_LE_DP:
      node.expectLength(sizeof(BLUETOOTH_LE_DEVICE_PATH));
      return "BluetoothLE(" + colonBytes(node.bytes(4, 6)) + "," + decimal(node.u8(10)) + ")";
    default: return std::nullopt;
  }
}

namespace {

void parseMac(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  auto address = args.hexBytes(0);
  // Checked before the resize below, which would silently cut a longer address to 32 bytes.
  if (address.empty() || address.size() > 32) args.fail(0, "expected 1 to 32 bytes of hexadecimal digits");
  address.resize(32, 0);
  out.bytes(address);
  out.u8(args.numberOr(1, 0xFF, 0));
}

// Builds the short form for up to four arguments and the long form for more. A missing local
// address becomes zeros, a missing kind becomes 0, which is DHCP.
void parseIpv4Node(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(6);
  Address remote = parseIpv4(args, 0);
  Address local = args.has(3) ? parseIpv4(args, 3) : Address{};
  out.bytes(std::span(local.bytes).first(4));
  out.bytes(std::span(remote.bytes).first(4));
  out.u16(local.port);
  out.u16(remote.port);
  out.u16(parseProtocol(args, 1));
  out.u8(args.has(2) ? args.keywordOrNumber(2, kIpv4Kinds, 0xFF) : 0);
  // Gateway and mask are written together or not at all, since formatIpv4 knows no length in
  // between. A missing mask becomes zeros.
  if (args.count() > 4) {
    Address gateway = parseIpv4(args, 4);
    Address mask = args.has(5) ? parseIpv4(args, 5) : Address{};
    out.bytes(std::span(gateway.bytes).first(4));
    out.bytes(std::span(mask.bytes).first(4));
  }
}

// Works like parseIpv4Node. With more than four arguments it adds prefix length and gateway;
// either may be left empty and is then stored as zeros.
void parseIpv6Node(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(6);
  Address remote = parseIpv6(args, 0);
  Address local = args.has(3) ? parseIpv6(args, 3) : Address{};
  out.bytes(local.bytes);
  out.bytes(remote.bytes);
  out.u16(local.port);
  out.u16(remote.port);
  out.u16(parseProtocol(args, 1));
  out.u8(args.has(2) ? args.keywordOrNumber(2, kIpv6Origins, 0xFF) : 0);
  if (args.count() > 4) {
    out.u8(args.numberOr(4, 0xFF, 0));
    Address gateway = args.has(5) ? parseIpv6(args, 5) : Address{};
    out.bytes(gateway.bytes);
  }
}

void parseVlan(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u16(args.number(0, 0xFFFF));
}

// Uses the raw argument text because a URI may contain commas. No terminator is written: the node
// length marks the end.
void parseUri(const NodeArgs& args, NodeWriter& out) {
  expectPrintableAsciiText("Uri", args.raw());
  out.text(args.raw(), false);
}

void parseDns(const NodeArgs& args, NodeWriter& out) {
  // One flag covers the whole node, so the first server decides the family and the others must be
  // of the same kind.
  bool isIpv6 = args.at(0).find(':') != std::string_view::npos;
  out.u8(isIpv6 ? 1 : 0);
  for (size_t i = 0; i < args.count(); ++i) {
    Address server = isIpv6 ? parseIpv6(args, i) : parseIpv4(args, i);
    // Writes the full 16 bytes even for IPv4, to give the slot size that formatDns steps by.
    out.bytes(server.bytes);
  }
}

void parseIscsi(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(7);
  expectPrintableAscii(args, 0);
  // Any index but 0 sets the digest, so CRC32C and CRC32 store the same bits, and formatIscsi
  // writes CRC32C for both.
  static constexpr std::string_view kDigests[] = {"None", "CRC32C", "CRC32"};
  static constexpr std::string_view kAuth[] = {"CHAP_BI", "CHAP_UNI", "None"};
  static constexpr std::string_view kProtocols[] = {"TCP"};
  uint16_t options = 0;
  if (args.has(3) && args.keywordOrNumber(3, kDigests, 2) != 0) options |= kHeaderDigestCrc32c;
  if (args.has(4) && args.keywordOrNumber(4, kDigests, 2) != 0) options |= kDataDigestCrc32c;
  // A missing method becomes 0, CHAP_BI, which sets no bits. The other two each set one bit below.
  uint64_t auth = args.has(5) ? args.keywordOrNumber(5, kAuth, 2) : 0;
  if (auth == 1) options |= kChapUni;
  if (auth == 2) options |= kAuthMethodNone;
  out.u16(args.has(6) ? args.keywordOrNumber(6, kProtocols, 0xFFFF) : 0);
  out.u16(options);
  // Big-endian, to match how formatIscsi assembles it: LUN 1 is stored as seven zero bytes and 01.
  out.u64BigEndian(args.numberOr(2, UINT64_MAX, 0));
  out.u16(args.numberOr(1, 0xFFFF, 0));
  out.text(args.at(0), false);
}

void parseInfiniband(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(5);
  out.u32(args.number(0, UINT32_MAX));
  out.guid(args.guid(1));
  out.u64(args.number(2, UINT64_MAX));
  out.u64(args.number(3, UINT64_MAX));
  out.u64(args.number(4, UINT64_MAX));
}

void parseWifi(const NodeArgs& args, NodeWriter& out) {
  std::string_view ssid = args.raw();
  // This must come before the padding, where 32 - ssid.size() would wrap round to a huge count for
  // a longer SSID. The raw text is used, so commas belong to the name.
  if (ssid.size() > 32) throw std::invalid_argument("Wi-Fi(): an SSID has at most 32 characters");
  expectPrintableAsciiText("Wi-Fi", ssid);
  out.text(ssid, false);
  // Pads to the fixed 32 bytes that the length check in formatWifi expects.
  out.zeros(32 - ssid.size());
}

void parseBluetooth(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.bytes(parseColonBytes(args, 0, 6));
}

// The address is followed by one type byte, which has no default here and must be given.
void parseBluetoothLe(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.bytes(parseColonBytes(args, 0, 6));
  out.u8(args.number(1, 0xFF));
}

constexpr uint8_t kMessaging = MESSAGING_DEVICE_PATH;

constexpr NodeParser kParsers[] = {
    {"MAC", kMessaging, MSG_MAC_ADDR_DP, parseMac},
    {"IPv4", kMessaging, MSG_IPv4_DP, parseIpv4Node},
    {"IPv6", kMessaging, MSG_IPv6_DP, parseIpv6Node},
    {"Vlan", kMessaging, MSG_VLAN_DP, parseVlan},
    {"Uri", kMessaging, MSG_URI_DP, parseUri},
    {"Dns", kMessaging, MSG_DNS_DP, parseDns},
    {"iSCSI", kMessaging, MSG_ISCSI_DP, parseIscsi},
    {"Infiniband", kMessaging, MSG_INFINIBAND_DP, parseInfiniband},
    {"Wi-Fi", kMessaging, MSG_WIFI_DP, parseWifi},
    {"Bluetooth", kMessaging, MSG_BLUETOOTH_DP, parseBluetooth},
    {"BluetoothLE", kMessaging, MSG_BLUETOOTH_LE_DP, parseBluetoothLe},
};

}  // namespace

std::span<const NodeParser> networkNodeParsers() { return kParsers; }

}  // namespace qx::host::devicepath
