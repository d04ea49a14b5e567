/*
 * Translates a "network-port" entry of the machine description into boot files, each pairing a
 * device path fragment with a LoadFileDevice that holds the image. The results are kept in a map
 * keyed by the address of the DeviceNode, so a node must stay where it is between add and a later
 * find.
 */
#include "host/devices/network/NetworkPorts.h"

#include "host/devicepath/DevicePathText.h"
#include "host/devices/firmware/DescriptionImage.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

void addBootFile(NetworkPort& port, DevicePathBytes nodes, std::vector<uint8_t> image) {
  NetworkBootFile file;
  file.node = std::move(nodes);
  file.loadFile = std::make_unique<LoadFileDevice>(std::move(image));
  port.bootFiles.push_back(std::move(file));
}

}  // namespace

NetworkPort& NetworkPorts::add(const DeviceNode& device, const nlohmann::json& description,
                               const std::filesystem::path& baseDirectory) {
  const DescriptionNode entry(device.spec, device.where);
  // Checked before the map is touched, so a misplaced port leaves no entry behind.
  if (device.parent == nullptr || device.parent->type != "pci") {
    entry.fail("a network port belongs under a PCI controller");
  }
  // References to std::map elements survive later insertions, so the returned port stays valid
  // while others are added.
  NetworkPort& port = ports_[&device];
  // Addresses stay unassigned in the paths, as before DHCP has run.
  if (auto pxe = entry.find("pxe_image")) {
    const std::vector<uint8_t> image = descriptionImageBytes(*pxe, description, baseDirectory);
    // The image is passed by value, so with both stacks on each boot file owns its own copy.
    if (device.flag("ipv4", true)) addBootFile(port, devicePathNodesFromText("IPv4(0.0.0.0)"), image);
    if (device.flag("ipv6", true)) addBootFile(port, devicePathNodesFromText("IPv6(::)"), image);
  }
  if (auto http = entry.find("http_image")) {
    const std::string url = device.text("http_url");
    for (char c : url) {
      // Bytes above 0x7F are refused whether char is signed or not: 0xE9 is either 233, above
      // 0x7E, or -23, below 0x20.
      if (c < 0x20 || c > 0x7E) entry.at("http_url").fail("a URI is printable ASCII");
    }
    // Made directly: a URI may hold characters the text form would read as syntax.
    const DevicePathBytes uri = makeDevicePathNode(MESSAGING_DEVICE_PATH, MSG_URI_DP,
                                                   std::span(reinterpret_cast<const uint8_t*>(url.data()), url.size()));
    DevicePathBytes nodes = devicePathNodesFromText("IPv4(0.0.0.0)");
    nodes.insert(nodes.end(), uri.begin(), uri.end());
    addBootFile(port, std::move(nodes), descriptionImageBytes(*http, description, baseDirectory));
  }
  return port;
}

NetworkPort* NetworkPorts::find(const DeviceNode* device) {
  auto found = ports_.find(device);
  return found != ports_.end() ? &found->second : nullptr;
}

}  // namespace qx::host
