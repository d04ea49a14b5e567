/*
 * Edits a machine description in place so that it describes a fast-boot platform. The check of the
 * first device comes before the first change, so a refused description is left as it was. After
 * that come the mode flag, two settings and, if its place is free, a USB controller.
 */
#include "host/machine/FastBootPlatform.h"

#include <optional>
#include <stdexcept>

#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

constexpr uint64_t kFamilyUsbControllerDevice = 0x14;
// Extended CMOS register 0x6B, bit 0: the platform mode flag. The extended
// bank starts at offset 0x80 of the machine's CMOS.
constexpr const char* kPlatformModeFlagOffset = "0xEB";

// A description number: a JSON number or "0x..."/decimal text.
std::optional<uint64_t> numberOf(const nlohmann::json& value) {
  if (auto integer = nonNegativeInteger(value)) return integer;
  if (value.is_string()) return parseUnsigned(value.get<std::string>());
  return std::nullopt;
}

// A PCI child without "device" counts as device 0; one whose number cannot be read matches
// nothing.
bool hasFunctionAtDevice(const nlohmann::json& children, uint64_t device) {
  for (const nlohmann::json& child : children) {
    if (!child.is_object() || child.value("type", "") != "pci") continue;
    auto found = child.find("device");
    if ((found == child.end() ? std::optional<uint64_t>(0) : numberOf(*found)) == device) return true;
  }
  return false;
}

}  // namespace

void configureAsFastBootPlatform(nlohmann::json& description) {
  auto devices = description.find("devices");
  if (devices == description.end() || !devices->is_array() || devices->empty() || !(*devices)[0].is_object() ||
      (*devices)[0].value("type", "") != "pci-root-bridge") {
    throw std::invalid_argument("the description's first device is not a PCI root bridge");
  }
  // Indexing creates missing levels, and a missing or unreadable byte counts as 0. Other bits
  // survive: "0x40" becomes 0x41, stored as a number.
  nlohmann::json& flagByte = description["hardware"]["cmos"][kPlatformModeFlagOffset];
  flagByte = (numberOf(flagByte).value_or(0) & 0xFF) | 0x01;
  description["settings"]["ConInConnectOnDemand"] = true;
  description["settings"]["UsbDeferredConnect"] = true;
  // Missing children appear as null here, which loops as empty and turns into an array at
  // push_back.
  nlohmann::json& children = (*devices)[0]["children"];
  if (!hasFunctionAtDevice(children, kFamilyUsbControllerDevice)) {
    children.push_back(
        {{"type", "pci"}, {"name", "xhci"}, {"device", kFamilyUsbControllerDevice}, {"class", "0x0C0330"}});
  }
}

}  // namespace qx::host
