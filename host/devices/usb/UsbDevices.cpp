/*
 * Walks the device tree at power-on and builds the USB I/O, and for a stick the block device, of
 * each USB entry. The results are kept by the address of their DeviceNode, so the nodes must
 * outlive this object and stay in place. The USB drivers later use find to get from a handle's
 * node to its device.
 */
#include "host/devices/usb/UsbDevices.h"

#include "host/console/KeyScript.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {

bool UsbDevices::isUsbType(const std::string& type) { return type == "usb-device" || type == "usb-stick"; }

void UsbDevices::addBelow(const DeviceNode& node, const std::filesystem::path& baseDirectory) {
  for (const auto& child : node.children) {
    if (isUsbType(child->type)) {
      // An entry without a class counts as 0xFF0000, which is no USB controller, so it is
      // rejected; 0x0C0330 shifted right by 8 gives 0x0C03 and passes.
      if (node.type != "pci" || !isHostControllerClass(node.number("class", 0xFF0000))) {
        throw DescriptionError(child->where, "a USB device belongs under a USB host controller (class 0x0C03xx)");
      }
      if (!child->children.empty()) throw DescriptionError(child->where + ".children", "USB hubs are not modelled");
      add(*child, baseDirectory);
    }
    addBelow(*child, baseDirectory);
  }
}

void UsbDevices::add(const DeviceNode& node, const std::filesystem::path& baseDirectory) {
  UsbPortDevice& device = devices_[&node];
  device.usb = std::make_unique<UsbDevice>(usbDescriptorsOf(node), pool_);
  if (auto keys = node.spec.find("keys"); keys != node.spec.end()) {
    const DescriptionNode list(*keys, node.where + ".keys");
    std::vector<DescriptionNode> items = list.items();
    std::vector<std::string> entries;
    for (const DescriptionNode& key : items) entries.push_back(key.asString());
    try {
      // Parsed only to report a bad key now; the result is dropped and the keyboard driver reads
      // the keys again. The entries keep the order of items, so error.index picks the key at
      // fault.
      parseKeyScript(entries);
    } catch (const KeyScriptError& error) {
      items[error.index].fail(std::string("not a key: ") + error.what());
    }
  }
  if (node.type != "usb-stick") return;
  std::shared_ptr<DiskMedia> media = describedMedia(node, baseDirectory);
  BlockDevice::Options options;
  options.removable = node.flag("removable", true);  // a stick can be pulled out
  device.stick = std::make_unique<BlockDevice>(std::move(media), options);
}

UsbPortDevice* UsbDevices::find(const DeviceNode* node) {
  auto found = devices_.find(node);
  return found == devices_.end() ? nullptr : &found->second;
}

}  // namespace qx::host
