// Text forms of media nodes (type 4) and of the legacy BBS node (type 5).
#include <array>
#include <stdexcept>

#include "host/common/Ucs2Text.h"
#include "host/devicepath/NodeText.h"

namespace qx::host::devicepath {

namespace {

// Converts media nodes and the BBS node between bytes and text. The format functions read fields
// at fixed offsets after the 4-byte header, and throw or return nullopt when a node has no text
// form here. The parse functions are reached through the keyword tables at the end and write the
// same fields in node order, which often differs from the order in the text. RAM disks whose type
// GUID has an entry in the alias table get a keyword of their own, and both directions share that
// table.
struct RamDiskAlias {
  std::string_view name;
  EFI_GUID type;
};

// The position in this table is the template argument of parseRamDiskAlias in kParsers, so a
// reordered or inserted entry means changing those numbers too.
const std::array<RamDiskAlias, 4> kRamDiskAliases{{
    {"VirtualDisk", {0x77AB535A, 0x45FC, 0x624B, {0x55, 0x60, 0xF7, 0xB2, 0x81, 0xD1, 0xF9, 0x6E}}},
    {"VirtualCD", {0x3D5ABD30, 0x4175, 0x87CE, {0x6D, 0x64, 0xD2, 0xAD, 0xE5, 0x23, 0xC4, 0xBB}}},
    {"PersistentVirtualDisk", {0x5CEA02C9, 0x4D07, 0x69D3, {0x26, 0x9F, 0x44, 0x96, 0xFB, 0xE0, 0x96, 0xF9}}},
    {"PersistentVirtualCD", {0x08018188, 0x42CD, 0xBB48, {0x10, 0x0F, 0x53, 0x87, 0xD5, 0x3D, 0xED, 0x3D}}},
}};

// The index is the device type stored in the node, so HD is 2. parseBbs looks words up in the same
// table.
constexpr std::string_view kBbsTypes[] = {"", "Floppy", "HD", "CDROM", "PCMCIA", "USB", "Network"};

// The signature field spans offsets 24 to 39, and the byte at 41 tells how to read it: four bytes
// for MBR, a GUID for GPT. The text shows type and signature before start and size, though the
// node stores them after.
std::string formatHardDrive(const NodeReader& node) {
  node.expectLength(sizeof(HARDDRIVE_DEVICE_PATH));
  std::string text = "HD(" + decimal(node.u32(4)) + ",";
  switch (node.u8(41)) {
    case SIGNATURE_TYPE_MBR: text += "MBR," + hexNumber(node.u32(24)); break;
    case SIGNATURE_TYPE_GUID: text += "GPT," + guidText(node.guid(24)); break;
    // Other signature types are shown as a number with a signature of 0, the one value
    // parseHardDrive takes for them.
    default: text += decimal(node.u8(41)) + ",0"; break;
  }
  return text + "," + hexNumber(node.u64(8)) + "," + hexNumber(node.u64(16)) + ")";
}

// A file name is shown as it is only when it reads back as the same name:
// no control characters, no lone surrogates, nothing after its terminator.
std::string formatFilePath(const NodeReader& node) {
  auto bytes = node.rest(4);
  if (bytes.size() < 2 || bytes.size() % 2 != 0) throw std::out_of_range("file path without a UCS-2 terminator");
  std::u16string name;
  // The loop stops before the last two bytes, which must be the terminator. For 41 00 00 00 it
  // reads one unit, A, and leaves 00 00 for the check below. An earlier zero unit is below 0x20
  // and is refused here, as are surrogates, even paired ones.
  for (size_t i = 0; i + 2 < bytes.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit < 0x20 || (unit >= 0xD800 && unit <= 0xDFFF)) throw std::out_of_range("file name not shown as text");
    name.push_back(unit);
  }
  if (bytes[bytes.size() - 2] != 0 || bytes[bytes.size() - 1] != 0) throw std::out_of_range("unterminated file name");
  return "File(" + toUtf8(name) + ")";
}

std::string formatRamDisk(const NodeReader& node) {
  node.expectLength(sizeof(MEDIA_RAM_DISK_DEVICE_PATH));
  std::string range = hexNumber(node.u64(4)) + "," + hexNumber(node.u64(12)) + "," + decimal(node.u16(36));
  EFI_GUID type = node.guid(20);
  // A matching alias already implies the GUID, so the GUID is left out of the text.
  for (const auto& alias : kRamDiskAliases) {
    if (type == alias.type) return std::string(alias.name) + "(" + range + ")";
  }
  return "RamDisk(" + range + "," + guidText(type) + ")";
}

}  // namespace

std::optional<std::string> formatMediaNode(const NodeReader& node) {
  switch (node.subType()) {
    case MEDIA_HARDDRIVE_DP: return formatHardDrive(node);
    case MEDIA_CDROM_DP:
      node.expectLength(sizeof(CDROM_DEVICE_PATH));
      return "CDROM(" + decimal(node.u32(4)) + "," + hexNumber(node.u64(8)) + "," + hexNumber(node.u64(16)) + ")";
    case MEDIA_VENDOR_DP: return vendorText("VenMedia", node);
    case MEDIA_FILEPATH_DP: return formatFilePath(node);
    case MEDIA_PROTOCOL_DP:
      node.expectLength(sizeof(MEDIA_PROTOCOL_DEVICE_PATH));
      return "Media(" + guidText(node.guid(4)) + ")";
    case MEDIA_PIWG_FW_FILE_DP:
      node.expectLength(sizeof(MEDIA_FW_VOL_FILEPATH_DEVICE_PATH));
      return "FvFile(" + guidText(node.guid(4)) + ")";
    case MEDIA_PIWG_FW_VOL_DP:
      node.expectLength(sizeof(MEDIA_FW_VOL_DEVICE_PATH));
      return "FvVol(" + guidText(node.guid(4)) + ")";  // efibootmgr's name; "Fv" reads too
    case MEDIA_RELATIVE_OFFSET_RANGE_DP:
      node.expectLength(sizeof(MEDIA_RELATIVE_OFFSET_RANGE_DEVICE_PATH));
      return "Offset(" + hexNumber(node.u64(8)) + "," + hexNumber(node.u64(16)) + ")";
    case MEDIA_RAM_DISK_DP: return formatRamDisk(node);
    default: return std::nullopt;
  }
}

// The node stores type, flags, description, while the text puts the description in the middle. The
// minimum length includes one description byte, so back() has a byte to look at.
std::optional<std::string> formatBbsNode(const NodeReader& node) {
  if (node.subType() != BBS_BBS_DP) return std::nullopt;
  node.expectAtLeast(sizeof(BBS_BBS_DEVICE_PATH));
  auto description = node.rest(8);
  if (description.back() != 0) throw std::out_of_range("unterminated BBS description");
  std::string text = printableAscii(description.first(description.size() - 1));
  uint16_t type = node.u16(4);
  // Type 0 and types past the table are written as decimal numbers: 2 gives HD, 7 gives 7.
  std::string typeText = type > 0 && type < std::size(kBbsTypes) ? std::string(kBbsTypes[type]) : decimal(type);
  return "BBS(" + typeText + "," + text + "," + hexNumber(node.u16(6)) + ")";
}

namespace {

// Writes number, start and size first, then the 16-byte signature field, the partition table
// format and the signature type. That is why arguments 3 and 4 are used before 1 and 2.
void parseHardDrive(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(5);
  out.u32(args.number(0, UINT32_MAX));
  out.u64(args.number(3, UINT64_MAX));
  out.u64(args.number(4, UINT64_MAX));
  std::string_view kind = args.at(1);
  if (kind == "GPT") {
    out.guid(args.guid(2));
    out.u8(MBR_TYPE_EFI_PARTITION_TABLE_HEADER);
    out.u8(SIGNATURE_TYPE_GUID);
  } else if (kind == "MBR") {
    out.u32(args.number(2, UINT32_MAX));
    // An MBR signature fills 4 of the 16 signature bytes. Without this padding the two type bytes
    // would land at the wrong offsets.
    out.zeros(12);
    out.u8(MBR_TYPE_PCAT);
    out.u8(SIGNATURE_TYPE_MBR);
  } else {
    uint64_t signatureType = args.number(1, 0xFF);
    if (args.numberOr(2, 0, 0) != 0) args.fail(2, "only GPT and MBR partitions carry a signature");
    out.zeros(16);
    out.u8(0);
    out.u8(signatureType);
  }
}

void parseCdrom(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(3);
  out.u32(args.number(0, UINT32_MAX));
  out.u64(args.number(1, UINT64_MAX));
  out.u64(args.number(2, UINT64_MAX));
}

// Takes the raw argument text, so a comma stays part of the file name. The flag asks for the
// terminator that formatFilePath insists on.
void parseFilePath(const NodeArgs& args, NodeWriter& out) { out.ucs2(args.raw(), true); }

void parseGuidNode(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.guid(args.guid(0));
}

void parseOffset(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  // Fills the four bytes at offset 4 that the text does not show, so that the start lands at 8.
  out.u32(0);
  out.u64(args.number(0, UINT64_MAX));
  out.u64(args.number(1, UINT64_MAX));
}

// The GUID goes before the instance number, although the text gives the instance first. A missing
// instance becomes 0.
void writeRamDisk(const NodeArgs& args, NodeWriter& out, const EFI_GUID& type) {
  out.u64(args.number(0, UINT64_MAX));
  out.u64(args.number(1, UINT64_MAX));
  out.guid(type);
  out.u16(args.numberOr(2, 0xFFFF, 0));
}

void parseRamDisk(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(4);
  writeRamDisk(args, out, args.guid(3));
}

// One instance per alias: the keyword supplies the GUID, so one argument fewer is accepted than
// for RamDisk.
template <size_t Alias>
void parseRamDiskAlias(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(3);
  writeRamDisk(args, out, kRamDiskAliases[Alias].type);
}

// The description may hold commas: it is everything between the first and
// the last comma.
void parseBbs(const NodeArgs& args, NodeWriter& out) {
  // In HD,A,B,0 the first comma is at 2 and the last at 6, so the description is the three
  // characters A,B. Fewer than two commas leave no description and are an error.
  std::string_view raw = args.raw();
  size_t first = raw.find(',');
  size_t last = raw.rfind(',');
  if (first == std::string_view::npos || first == last) {
    throw std::invalid_argument("BBS(): expected BBS(type,description,flags)");
  }
  // Type and flags are wrapped as argument lists of their own, which is why both are read at index
  // 0.
  NodeArgs type(args.name(), raw.substr(0, first));
  NodeArgs flags(args.name(), raw.substr(last + 1));
  std::string_view description = raw.substr(first + 1, last - first - 1);
  expectPrintableAsciiText("BBS", description);
  out.u16(type.keywordOrNumber(0, kBbsTypes, 0xFFFF));
  out.u16(flags.number(0, 0xFFFF));
  out.text(description, true);
}

constexpr uint8_t kMedia = MEDIA_DEVICE_PATH;

// Fv and FvVol share a subtype and a parser; formatMediaNode writes FvVol.
constexpr NodeParser kParsers[] = {
    {"HD", kMedia, MEDIA_HARDDRIVE_DP, parseHardDrive},
    {"CDROM", kMedia, MEDIA_CDROM_DP, parseCdrom},
    {"VenMedia", kMedia, MEDIA_VENDOR_DP, parseVendor},
    {"File", kMedia, MEDIA_FILEPATH_DP, parseFilePath},
    {"Media", kMedia, MEDIA_PROTOCOL_DP, parseGuidNode},
    {"FvFile", kMedia, MEDIA_PIWG_FW_FILE_DP, parseGuidNode},
    {"Fv", kMedia, MEDIA_PIWG_FW_VOL_DP, parseGuidNode},
    {"FvVol", kMedia, MEDIA_PIWG_FW_VOL_DP, parseGuidNode},
    {"Offset", kMedia, MEDIA_RELATIVE_OFFSET_RANGE_DP, parseOffset},
    {"RamDisk", kMedia, MEDIA_RAM_DISK_DP, parseRamDisk},
    {"VirtualDisk", kMedia, MEDIA_RAM_DISK_DP, parseRamDiskAlias<0>},
    {"VirtualCD", kMedia, MEDIA_RAM_DISK_DP, parseRamDiskAlias<1>},
    {"PersistentVirtualDisk", kMedia, MEDIA_RAM_DISK_DP, parseRamDiskAlias<2>},
    {"PersistentVirtualCD", kMedia, MEDIA_RAM_DISK_DP, parseRamDiskAlias<3>},
};

constexpr NodeParser kBbsParsers[] = {
    {"BBS", BBS_DEVICE_PATH, BBS_BBS_DP, parseBbs},
};

}  // namespace

std::span<const NodeParser> mediaNodeParsers() { return kParsers; }
std::span<const NodeParser> bbsNodeParsers() { return kBbsParsers; }

}  // namespace qx::host::devicepath
