// Text forms of ACPI nodes (type 2), with the names UEFI gives the common
// PNP devices (PciRoot, PcieRoot, Floppy, Keyboard, Serial, ParallelPort).
#include <cstdio>
#include <stdexcept>
#include <string>

#include "host/devicepath/NodeText.h"

namespace qx::host::devicepath {

namespace {

struct PnpName {
  std::string_view name;
  uint32_t pnpId;
};

// Read by formatAcpiNode only; the names are parsed through kParsers, so an entry here needs its
// twin there or its text will not read back.
constexpr PnpName kPnpNames[] = {
    {"PciRoot", 0x0A03},  {"PcieRoot", 0x0A08}, {"Floppy", 0x0604},
    {"Keyboard", 0x0301}, {"Serial", 0x0501},   {"ParallelPort", 0x0401},
};

// "PNP0A03" for a compressed PNP identifier, "0x..." for anything else.
std::string eisaText(uint32_t id) {
  // The low 16 bits hold the three packed letters and the high 16 bits the number: 0x0A0341D0 has
  // the PNP letters 0x41D0 and prints as PNP0A03.
  if ((id & PNP_EISA_ID_MASK) == PNP_EISA_ID_CONST) {
    char text[16];
    std::snprintf(text, sizeof text, "PNP%04X", EISA_ID_TO_NUM(id));
    return text;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", id);
  return text;
}

// Three letters and four hex digits ("PNP0A03", "ABC1234") compress into an
// EISA identifier; anything else must be a number.
uint32_t parseEisa(const NodeArgs& args, size_t index) {
  std::string_view text = args.at(index);
  auto isLetter = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  if (text.size() == 7 && isLetter(text[0]) && isLetter(text[1]) && isLetter(text[2]) && isHex(text[3]) &&
      isHex(text[4]) && isHex(text[5]) && isHex(text[6])) {
    // Each letter takes 5 bits with A as 1, the first one highest. PNP is 16, 14, 16, so 16<<10 |
    // 14<<5 | 16 gives 0x41D0.
    uint32_t name = (static_cast<uint32_t>(text[0] - 'A' + 1) << 10) | (static_cast<uint32_t>(text[1] - 'A' + 1) << 5) |
                    static_cast<uint32_t>(text[2] - 'A' + 1);
    // The four characters were checked as hex digits above, so stoul cannot throw and the result
    // fits 16 bits.
    uint32_t number = static_cast<uint32_t>(std::stoul(std::string(text.substr(3)), nullptr, 16));
    return EISA_ID(name, number);
  }
  return static_cast<uint32_t>(args.number(index, UINT32_MAX));
}

// Views into the node's own bytes, valid only as long as those are; formatExtended copies them
// into its result.
struct AcpiStrings {
  std::string_view hid, uid, cid;
};

// The three NUL-terminated strings behind an extended ACPI node, in their
// stored order HIDSTR, UIDSTR, CIDSTR.
AcpiStrings extendedStrings(const NodeReader& node) {
  auto rest = node.rest(sizeof(ACPI_EXTENDED_HID_DEVICE_PATH));
  std::string_view chars(reinterpret_cast<const char*>(rest.data()), rest.size());
  std::string_view parts[3];
  for (auto& part : parts) {
    size_t end = chars.find('\0');
    // out_of_range is the exception nodeText catches to fall back to the generic form, so an odd
    // node is still shown instead of failing the whole path.
    if (end == std::string_view::npos) throw std::out_of_range("unterminated ACPI string");
    // A lone NUL is a valid empty string: the bytes NUL, "PCI0", NUL, NUL give an empty HIDSTR,
    // the UIDSTR "PCI0" and an empty CIDSTR.
    part = chars.substr(0, end);
    chars.remove_prefix(end + 1);
  }
  // The text has no place for surplus bytes, so they are refused here and not silently dropped.
  if (!chars.empty()) throw std::out_of_range("bytes after the ACPI strings");
  return {parts[0], parts[1], parts[2]};
}

// Picks the shortest form that loses nothing. The node stores HID, UID, CID, while the text forms
// put CID before UID, for the numbers and the strings alike.
std::string formatExtended(const NodeReader& node) {
  uint32_t hid = node.u32(4);
  uint32_t uid = node.u32(8);
  uint32_t cid = node.u32(12);
  auto strings = extendedStrings(node);
  // The short forms have room for the UID string only, so the other two strings must be empty and
  // the numeric UID zero; parsing such a form fills in exactly these values.
  if (strings.hid.empty() && strings.cid.empty() && uid == 0 && !strings.uid.empty()) {
    // The short forms; round-trip checking by the caller keeps them honest.
    if (hid == EISA_PNP_ID(0x0A03) && cid == 0) return "PciRoot(" + std::string(strings.uid) + ")";
    // The CID must be the one parsePnpNamed writes for PcieRoot; with another CID the node goes
    // out as AcpiExp, which spells it.
    if (hid == EISA_PNP_ID(0x0A08) && cid == EISA_PNP_ID(0x0A03)) return "PcieRoot(" + std::string(strings.uid) + ")";
    return "AcpiExp(" + eisaText(hid) + "," + eisaText(cid) + "," + std::string(strings.uid) + ")";
  }
  return "AcpiEx(" + eisaText(hid) + "," + eisaText(cid) + "," + hexNumber(uid) + "," + std::string(strings.hid) + "," +
         std::string(strings.cid) + "," + std::string(strings.uid) + ")";
}

std::string formatAdr(const NodeReader& node) {
  node.expectAtLeast(sizeof(ACPI_ADR_DEVICE_PATH));
  // After the 4-byte header come whole 32-bit values: a length of 12 holds two, while 10 leaves 6
  // bytes and is refused.
  if ((node.length() - 4) % 4 != 0) throw std::out_of_range("partial _ADR value");
  std::string text = "AcpiAdr(";
  for (size_t offset = 4; offset < node.length(); offset += 4) {
    if (offset > 4) text += ",";
    text += hexNumber(node.u32(offset));
  }
  return text + ")";
}

}  // namespace

// Gives nullopt for an unknown subtype, and throws out_of_range for a malformed extended or _ADR
// node; in both cases the caller writes the generic form.
std::optional<std::string> formatAcpiNode(const NodeReader& node) {
  switch (node.subType()) {
    case ACPI_DP: {
      node.expectLength(sizeof(ACPI_HID_DEVICE_PATH));
      uint32_t hid = node.u32(4);
      uint32_t uid = node.u32(8);
      // Named devices go first, so HID 0x050141D0 becomes Serial and only an identifier outside
      // the table is written as Acpi.
      for (const auto& pnp : kPnpNames) {
        if (hid == EISA_PNP_ID(pnp.pnpId)) return std::string(pnp.name) + "(" + hexNumber(uid) + ")";
      }
      return "Acpi(" + eisaText(hid) + "," + hexNumber(uid) + ")";
    }
    case ACPI_EXTENDED_DP: return formatExtended(node);
    case ACPI_ADR_DP: return formatAdr(node);
    case ACPI_NVDIMM_DP:
      node.expectLength(sizeof(ACPI_NVDIMM_DEVICE_PATH));
      return "NvdimmAcpiAdr(" + hexNumber(node.u32(4)) + ")";
    default: return std::nullopt;
  }
}

namespace {

// Shared by all parsers that produce an extended node. Numbers and strings must go out in this
// order, HID, UID, CID, because extendedStrings and formatExtended read them by position.
void writeExtended(NodeWriter& out, uint32_t hid, uint32_t uid, uint32_t cid, std::string_view hidText,
                   std::string_view uidText, std::string_view cidText) {
  // PciRoot and PcieRoot are registered with the plain ACPI subtype, so it has to be replaced here
  // or the extended fields would sit under the wrong kind.
  out.setKind(ACPI_DEVICE_PATH, ACPI_EXTENDED_DP);
  out.u32(hid);
  out.u32(uid);
  out.u32(cid);
  out.text(hidText, true);
  out.text(uidText, true);
  out.text(cidText, true);
}

// PciRoot(0x0) is a plain ACPI node; PciRoot(name) names the root bridge by
// its _UID string and needs the extended node.
template <uint32_t PnpId>
void parsePnpNamed(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  // Only the two root bridges accept a name; for the other devices the argument has to be a
  // number.
  if (PnpId == 0x0A03 || PnpId == 0x0A08) {
    if (args.has(0) && !args.tryNumber(0, UINT32_MAX)) {
      // Has to agree with the CIDs formatExtended tests for, or a named root bridge would not
      // print in its short form.
      uint32_t cid = PnpId == 0x0A08 ? EISA_PNP_ID(0x0A03) : 0;
      writeExtended(out, EISA_PNP_ID(PnpId), 0, cid, "", args.at(0), "");
      return;
    }
  }
  out.u32(EISA_PNP_ID(PnpId));
  // A missing UID counts as 0, so PciRoot() and PciRoot(0) give the same node.
  out.u32(args.numberOr(0, UINT32_MAX, 0));
}

void parseAcpi(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u32(parseEisa(args, 0));
  out.u32(args.numberOr(1, UINT32_MAX, 0));
}

// Arguments come as HID, CID, UID, HIDSTR, CIDSTR, UIDSTR, hence the crossed indexes: 2 is the UID
// and 1 the CID, 5 the UID string and 4 the CID string.
void parseAcpiEx(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(6);
  writeExtended(out, parseEisa(args, 0), static_cast<uint32_t>(args.numberOr(2, UINT32_MAX, 0)), parseEisa(args, 1),
                args.at(3), args.at(5), args.at(4));
}

// Leaves the numeric UID at 0 and the HID and CID strings empty, which is the condition under
// which formatExtended writes this form.
void parseAcpiExp(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(3);
  writeExtended(out, parseEisa(args, 0), 0, parseEisa(args, 1), "", args.at(2), "");
}

void parseAcpiAdr(const NodeArgs& args, NodeWriter& out) {
  // formatAdr expects at least one value after the header, so an empty list could not be printed
  // back by name.
  if (args.count() == 0) args.fail(0, "at least one _ADR value is required");
  for (size_t i = 0; i < args.count(); ++i) out.u32(args.number(i, UINT32_MAX));
}

void parseNvdimm(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u32(args.number(0, UINT32_MAX));
}

// Type and subtype are what parseNode starts the writer with; a parser may still change them
// through setKind. The template arguments must match the numbers in kPnpNames.
constexpr NodeParser kParsers[] = {
    {"PciRoot", ACPI_DEVICE_PATH, ACPI_DP, parsePnpNamed<0x0A03>},
    {"PcieRoot", ACPI_DEVICE_PATH, ACPI_DP, parsePnpNamed<0x0A08>},
    {"Floppy", ACPI_DEVICE_PATH, ACPI_DP, parsePnpNamed<0x0604>},
    {"Keyboard", ACPI_DEVICE_PATH, ACPI_DP, parsePnpNamed<0x0301>},
    {"Serial", ACPI_DEVICE_PATH, ACPI_DP, parsePnpNamed<0x0501>},
    {"ParallelPort", ACPI_DEVICE_PATH, ACPI_DP, parsePnpNamed<0x0401>},
    {"Acpi", ACPI_DEVICE_PATH, ACPI_DP, parseAcpi},
    {"AcpiEx", ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, parseAcpiEx},
    {"AcpiExp", ACPI_DEVICE_PATH, ACPI_EXTENDED_DP, parseAcpiExp},
    {"AcpiAdr", ACPI_DEVICE_PATH, ACPI_ADR_DP, parseAcpiAdr},
    {"NvdimmAcpiAdr", ACPI_DEVICE_PATH, ACPI_NVDIMM_DP, parseNvdimm},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run.
std::span<const NodeParser> acpiNodeParsers() { return kParsers; }

}  // namespace qx::host::devicepath
