/*
 * Gives each display controller in the device tree its Display, built from the entry's modes and
 * output address, and finds it again by node. addBelow reads the settings of the whole subtree at
 * once, so a wrong entry is reported then and not when find is called. The map is keyed by node
 * address, so the nodes must stay where they are as long as lookups are made.
 */
#include "host/devices/display/DisplayControllers.h"

#include "host/common/LittleEndian.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

std::vector<DisplayResolution> modesOf(const DeviceNode& node) {
  auto found = node.spec.find("modes");
  if (found == node.spec.end()) {
    return {std::begin(kDefaultDisplayModes), std::end(kDefaultDisplayModes)};
  }
  const std::string where = node.where + ".modes";
  // Leaving out "modes" gives the defaults, but an empty list is an error: the display starts in
  // mode 0, which must exist.
  if (!found->is_array() || found->empty()) throw DescriptionError(where, "a list of modes such as \"1024x768\"");
  std::vector<DisplayResolution> modes;
  for (size_t index = 0; index < found->size(); ++index) {
    const auto& mode = (*found)[index];
    DisplayResolution resolution;
    if (!mode.is_string() || !parseDisplayResolution(mode.get<std::string>(), resolution)) {
      throw DescriptionError(where + "[" + std::to_string(index) + "]", "not a mode \"WIDTHxHEIGHT\" (at most " +
                                                                            std::to_string(kMaxDisplayWidth) + "x" +
                                                                            std::to_string(kMaxDisplayHeight) + ")");
    }
    modes.push_back(resolution);
  }
  return modes;
}

}  // namespace

bool DisplayControllers::isDisplayController(const DeviceNode& node) {
  // The base class is the top byte of the 24-bit class number: 0x030000 >> 16 is 0x03. An entry
  // without "class" counts as 0xFF and does not match.
  return node.type == "pci" && (node.number("class", 0xFF0000) >> 16) == 0x03;
}

DevicePathBytes DisplayControllers::outputNodeOf(const DeviceNode& node) {
  const uint64_t adr = node.number("output_adr", kVgaOutputAdr);
  if (adr > UINT32_MAX) throw DescriptionError(node.where + ".output_adr", "more than 32 bits");
  uint8_t bytes[4];
  // Device path data is little-endian: the default 0x80010100 is stored as 00 01 01 80.
  writeLe32(bytes, static_cast<uint32_t>(adr));
  return makeDevicePathNode(ACPI_DEVICE_PATH, ACPI_ADR_DP, bytes);
}

void DisplayControllers::addBelow(DeviceNode& node) {
  if (isDisplayController(node)) {
    auto display = std::make_unique<Display>(modesOf(node), pool_);
    display->outputNode = outputNodeOf(node);
    displays_[&node] = std::move(display);
  }
  for (auto& child : node.children) addBelow(*child);
}

Display* DisplayControllers::find(const DeviceNode* node) {
  auto found = displays_.find(node);
  return found != displays_.end() ? found->second.get() : nullptr;
}

}  // namespace qx::host
