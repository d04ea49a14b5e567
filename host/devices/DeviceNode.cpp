/*
 * Turns the "devices" list of a machine description into a tree of DeviceNode objects and answers
 * typed lookups on each entry. parseDeviceTree walks the top-level entries, and parseInto builds
 * one device, has ownNode encode its device-path bytes and then recurses into its children.
 * Parents own their children, while the link back to the parent is a plain pointer. The handle and
 * full path stay unset here.
 */
#include "host/devices/DeviceNode.h"

#include <map>

#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

// Every kind of device modelled, with the virtual time (microseconds) that
// starting its driver typically costs. Costs are of the order real
// controllers take: enumerating a USB port is slow, a SATA port fast.
const std::map<std::string, uint64_t>& modelledKinds() {
  // The keys also decide which types parseInto accepts. A kind added here needs its own branch in
  // ownNode too, since whatever falls through all branches there is encoded as an NVMe namespace.
  // An entry's "connect_us" overrides the cost.
  static const std::map<std::string, uint64_t> kKinds{
      {"pci-root-bridge", 5000},  {"pci", 200},           {"sata-disk", 2000},
      {"ide-disk", 5000},         {"scsi-disk", 3000},    {"nvme-namespace", 1000},
      {"usb-device", 100000},     {"usb-stick", 100000},  {"serial-port", 1000},
      {"ps2-keyboard", 10000},    {"firmware-volume", 0}, {"network-port", 3000},
      {"boot-device-filter", 0},  // platform services, not devices
      {"volume-label-filter", 0},
  };
  return kKinds;
}

// Packs each {value, width} pair as width bytes, lowest byte first, with no padding: {{0xFFFF, 2},
// {1, 1}} gives FF FF 01. Bits above the width are dropped silently, so a caller that must reject
// large values has to check them first.
DevicePathBytes le(std::initializer_list<std::pair<uint64_t, int>> fields) {
  DevicePathBytes bytes;
  for (auto [value, width] : fields) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
  return bytes;
}

// An explicit "node" text wins over the encoding derived from the type, and may hold several
// nodes. The derived encodings read their values through the device, so its type, where, spec and
// parent must be set before the call. The entry serves for lookups and for errors that point at
// the offending member.
DevicePathBytes ownNode(const DeviceNode& device, const DescriptionNode& entry) {
  if (auto text = entry.find("node")) {
    try {
      return devicePathNodesFromText(text->asString());
    } catch (const std::exception& error) {
      text->fail(std::string("not a device-path node: ") + error.what());
    }
  }
  const std::string& type = device.type;
  if (type == "pci-root-bridge") {
    return makeDevicePathNode(ACPI_DEVICE_PATH, ACPI_DP, le({{EISA_PNP_ID(0x0A03), 4}, {device.number("uid", 0), 4}}));
  }
  if (type == "pci") {
    // The PCI node stores the function before the device number, so the order of these two fields
    // matters.
    return makeDevicePathNode(HARDWARE_DEVICE_PATH, HW_PCI_DP,
                              le({{device.number("function", 0), 1}, {device.number("device", 0), 1}}));
  }
  if (type == "sata-disk") {
    // A multiplier port of 0xFFFF, the default, marks a disk attached directly rather than through
    // a port multiplier.
    return makeDevicePathNode(MESSAGING_DEVICE_PATH, MSG_SATA_DP,
                              le({{device.number("port", 0), 2},
                                  {device.number("multiplier_port", 0xFFFF), 2},
                                  {device.number("lun", 0), 2}}));
  }
  if (type == "ide-disk") {
    return makeDevicePathNode(
        MESSAGING_DEVICE_PATH, MSG_ATAPI_DP,
        le({{device.number("channel", 0), 1}, {device.number("drive", 0), 1}, {device.number("lun", 0), 2}}));
  }
  if (type == "scsi-disk") {
    return makeDevicePathNode(MESSAGING_DEVICE_PATH, MSG_SCSI_DP,
                              le({{device.number("target", 0), 2}, {device.number("lun", 0), 2}}));
  }
  if (type == "boot-device-filter" || type == "volume-label-filter") return {};  // no handle of a device
  if (type == "firmware-volume") {
    if (device.parent != nullptr) entry.fail("a firmware volume is a top-level device");
    auto guid = entry.find("guid");
    if (!guid) entry.fail("a firmware volume needs a \"guid\"");
    auto name = parseGuid(guid->asString());
    if (!name) guid->fail("not a GUID");
    // The node carries the GUID in its in-memory layout, so the bytes are copied as they lie.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&*name);
    return makeDevicePathNode(MEDIA_DEVICE_PATH, MEDIA_PIWG_FW_VOL_DP, std::span(bytes, sizeof(EFI_GUID)));
  }
  if (type == "network-port") {
    // "mac": 12 hex digits, colons or dashes between the bytes allowed.
    std::string mac = device.text("mac", "52:54:00:12:34:56");
    std::erase_if(mac, [](char c) { return c == ':' || c == '-'; });
    DevicePathBytes data;
    // Separators are gone by now, so "52:54:00:12:34:56" is read as 52, 54, 00 and so on. Any
    // length other than 12 skips the loop, and a pair that is not hex ends it early; both leave
    // fewer than 6 bytes for the check below.
    for (size_t i = 0; i + 1 < mac.size() && mac.size() == 12; i += 2) {
      auto byte = parseUnsigned("0x" + mac.substr(i, 2), 0xFF);
      if (!byte) break;
      data.push_back(static_cast<uint8_t>(*byte));
    }
    if (data.size() != 6) entry.at("mac").fail("not a MAC address of 6 bytes");
    // The address field of a MAC node is 32 bytes wide: the 6 address bytes are followed by 26
    // zeros, which puts the interface type at offset 32.
    data.resize(32);
    data.push_back(static_cast<uint8_t>(device.number("if_type", 1)));
    return makeDevicePathNode(MESSAGING_DEVICE_PATH, MSG_MAC_ADDR_DP, data);
  }
  if (type == "ps2-keyboard") {
    // Checked here because le() would otherwise cut the value to its low 4 bytes and yield the
    // path of a different uid.
    if (device.number("uid", 0) > UINT32_MAX) entry.at("uid").fail("more than 32 bits");
    return makeDevicePathNode(ACPI_DEVICE_PATH, ACPI_DP, le({{EISA_PNP_ID(0x0303), 4}, {device.number("uid", 0), 4}}));
  }
  if (type == "serial-port") {
    // The UART and the PC-ANSI terminal on it, as one device.
    if (device.number("uid", 0) > UINT32_MAX) entry.at("uid").fail("more than 32 bits");
    if (device.number("baud", 115200) > UINT32_MAX) entry.at("baud").fail("more than 32 bits");
    // Going through the text parser gives three consecutive nodes in one byte string, so a single
    // DeviceNode covers them all.
    return devicePathNodesFromText("Acpi(PNP0501," + std::to_string(device.number("uid", 0)) + ")/Uart(" +
                                   std::to_string(device.number("baud", 115200)) + ",8,N,1)/VenPcAnsi()");
  }
  if (type == "usb-device" || type == "usb-stick") {
    return makeDevicePathNode(MESSAGING_DEVICE_PATH, MSG_USB_DP,
                              le({{device.number("port", 0), 1}, {device.number("interface", 0), 1}}));
  }
  // nvme-namespace
  return makeDevicePathNode(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP,
                            le({{device.number("namespace_id", 1), 4}, {device.number("eui64", 0), 8}}));
}

// Appends the device for one entry, with its whole subtree, to out. The device joins out only
// after its children are parsed, but they can already point to it: it lives on the heap, and
// moving the unique_ptr does not change its address.
void parseInto(const DescriptionNode& entry, std::string where, DeviceNode* parent,
               std::vector<std::unique_ptr<DeviceNode>>& out) {
  if (!entry.isObject()) entry.fail("a device is an object");
  const auto typeNode = entry.find("type");
  if (!typeNode) entry.fail("a device needs a \"type\"");
  const std::string type = typeNode->asString();
  const auto kind = modelledKinds().find(type);
  if (kind == modelledKinds().end()) {
    // Below another device an unknown type is an error; at the top level the entry is left out
    // without a message.
    if (parent != nullptr) typeNode->fail("unknown device type \"" + type + "\"");
    return;  // a top-level volume of the storage area
  }
  auto device = std::make_unique<DeviceNode>();
  device->type = type;
  device->where = std::move(where);
  // The entry without its children: each child keeps its own, and a copy of
  // the whole subtree at every level would cost the square of the depth.
  device->spec = nlohmann::json::object();
  auto& members = device->spec.get_ref<nlohmann::json::object_t&>();
  for (const auto& [key, value] : entry.json().get_ref<const nlohmann::json::object_t&>()) {
    // In key order already, so each goes at the end.
    if (key != "children") members.emplace_hint(members.end(), key, value);
  }
  device->parent = parent;
  const auto name = entry.find("name");
  device->name = name ? name->asString() : type;
  const auto connectUs = entry.find("connect_us");
  device->connectUs = connectUs ? connectUs->asUnsigned() : kind->second;
  const auto lateDriver = entry.find("late_driver");
  device->lateDriver = lateDriver && lateDriver->asBool();
  try {
    // Runs after spec, where and parent are filled, since ownNode reads them. A length_error from
    // building the node is reported against this entry.
    device->node = ownNode(*device, entry);
  } catch (const std::length_error& error) {
    entry.fail(error.what());
  }
  if (auto children = entry.find("children")) {
    const std::vector<DescriptionNode> items = children->items();
    for (size_t index = 0; index < items.size(); ++index) {
      parseInto(items[index], device->where + ".children[" + std::to_string(index) + "]", device.get(),
                device->children);
    }
  }
  out.push_back(std::move(device));
}

}  // namespace

// Accepts a non-negative JSON integer or text that parses as one, so 16 and "0x10" both give 16. A
// key that is present but unusable, such as -1, throws with its JSON path instead of taking the
// fallback.
uint64_t DeviceNode::number(const char* key, uint64_t fallback) const {
  auto found = spec.find(key);
  if (found == spec.end()) return fallback;
  if (auto integer = nonNegativeInteger(*found)) return *integer;
  if (found->is_string()) {
    if (auto value = parseUnsigned(found->get<std::string>())) return *value;
  }
  throw DescriptionError(where + "." + key, "not a number");
}

// Unlike number(), a value of the wrong JSON type quietly gives the fallback; flag() does the
// same.
std::string DeviceNode::text(const char* key, const std::string& fallback) const {
  auto found = spec.find(key);
  return found != spec.end() && found->is_string() ? found->get<std::string>() : fallback;
}

bool DeviceNode::flag(const char* key, bool fallback) const {
  auto found = spec.find(key);
  return found != spec.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// The pointers lead into the child nodes themselves, so writing through one changes that child's
// handle. They hold only while the children exist. Passing nullptr selects the children that have
// no handle yet.
std::vector<EFI_HANDLE*> DeviceNode::childHandleSlots(EFI_HANDLE handle) {
  std::vector<EFI_HANDLE*> slots;
  for (auto& child : children) {
    if (child->handle == handle) slots.push_back(&child->handle);
  }
  return slots;
}

// Looks at direct children only, not at deeper descendants.
bool DeviceNode::hasChildOfType(std::initializer_list<const char*> types) const {
  for (const auto& child : children) {
    for (const char* type : types) {
      if (child->type == type) return true;
    }
  }
  return false;
}

bool isModelledDeviceType(const std::string& type) { return modelledKinds().count(type) != 0; }

std::vector<std::unique_ptr<DeviceNode>> parseDeviceTree(const nlohmann::json& description) {
  std::vector<std::unique_ptr<DeviceNode>> roots;
  if (!description.is_object()) return roots;
  auto devices = description.find("devices");
  if (devices == description.end() || devices->is_null()) return roots;
  const DescriptionNode list(*devices, "$.devices");
  const std::vector<DescriptionNode> entries = list.items();
  for (size_t index = 0; index < entries.size(); ++index) {
    // The index counts skipped entries too, so the path in a message matches the description:
    // after one skipped volume, the first root is "$.devices[1]".
    parseInto(entries[index], "$.devices[" + std::to_string(index) + "]", nullptr, roots);
  }
  return roots;
}

}  // namespace qx::host
