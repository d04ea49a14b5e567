// Text forms of hardware nodes (type 1).
#include "host/devicepath/NodeText.h"

namespace qx::host::devicepath {

// Converts hardware nodes to text and text arguments back to node bytes. Formatting switches on
// the subtype, checks the length (vendor nodes go to vendorText instead) and reads fields at fixed
// offsets from 4 on, after the node header. Parsing uses the table below, which pairs a keyword
// with a subtype and a function that writes the same fields in node order. Both directions must
// agree on field order and width. An unknown subtype gives nullopt.
std::optional<std::string> formatHardwareNode(const NodeReader& node) {
  switch (node.subType()) {
    case HW_PCI_DP:
      node.expectLength(sizeof(PCI_DEVICE_PATH));
      return "Pci(" + hexNumber(node.u8(5)) + "," + hexNumber(node.u8(4)) + ")";
    case HW_PCCARD_DP: node.expectLength(sizeof(PCCARD_DEVICE_PATH)); return "PcCard(" + hexNumber(node.u8(4)) + ")";
    case HW_MEMMAP_DP:
      node.expectLength(sizeof(MEMMAP_DEVICE_PATH));
      return "MemoryMapped(" + decimal(node.u32(4)) + "," + hexNumber(node.u64(8)) + "," + hexNumber(node.u64(16)) +
             ")";
    case HW_VENDOR_DP: return vendorText("VenHw", node);
    case HW_CONTROLLER_DP:
      node.expectLength(sizeof(CONTROLLER_DEVICE_PATH));
      return "Ctrl(" + hexNumber(node.u32(4)) + ")";
    case HW_BMC_DP:
      node.expectLength(sizeof(BMC_DEVICE_PATH));
      return "BMC(" + decimal(node.u8(4)) + "," + hexNumber(node.u64(5)) + ")";
    default: return std::nullopt;
  }
}

namespace {

// The text names the device first, but the node stores the function first, so the device is held
// back and written last: Pci(0x1F,2) writes 02 1F.
void parsePci(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  uint64_t device = args.number(0, 0x1F);
  out.u8(args.number(1, 7));
  out.u8(device);
}

void parsePcCard(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u8(args.number(0, 0xFF));
}

void parseMemoryMapped(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(3);
  out.u32(args.number(0, UINT32_MAX));
  out.u64(args.number(1, UINT64_MAX));
  out.u64(args.number(2, UINT64_MAX));
}

void parseController(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(1);
  out.u32(args.number(0, UINT32_MAX));
}

// The 64-bit value follows the single byte without padding, at offset 5, where formatHardwareNode
// reads it.
void parseBmc(const NodeArgs& args, NodeWriter& out) {
  args.expectAtMost(2);
  out.u8(args.number(0, 0xFF));
  out.u64(args.number(1, UINT64_MAX));
}

constexpr NodeParser kParsers[] = {
    {"Pci", HARDWARE_DEVICE_PATH, HW_PCI_DP, parsePci},
    {"PcCard", HARDWARE_DEVICE_PATH, HW_PCCARD_DP, parsePcCard},
    {"MemoryMapped", HARDWARE_DEVICE_PATH, HW_MEMMAP_DP, parseMemoryMapped},
    {"VenHw", HARDWARE_DEVICE_PATH, HW_VENDOR_DP, parseVendor},
    {"Ctrl", HARDWARE_DEVICE_PATH, HW_CONTROLLER_DP, parseController},
    {"BMC", HARDWARE_DEVICE_PATH, HW_BMC_DP, parseBmc},
};

}  // namespace

std::span<const NodeParser> hardwareNodeParsers() { return kParsers; }

}  // namespace qx::host::devicepath
