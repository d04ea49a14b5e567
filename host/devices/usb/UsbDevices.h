#pragma once
// The USB devices of the device tree, built when the machine powers on from
// their description entries: each one's descriptors and USB I/O, and for a
// USB stick the drive it is (an image file or a blank disk, removable).
// Their handles appear when their host controller's driver starts.

#include <filesystem>
#include <map>
#include <memory>

#include "host/devices/DeviceNode.h"
#include "host/devices/storage/BlockDevice.h"
#include "host/devices/usb/UsbDevice.h"

namespace qx::host {

struct UsbPortDevice {
  std::unique_ptr<UsbDevice> usb;
  std::unique_ptr<BlockDevice> stick;  // the mass-storage media of a usb-stick, else null
};

class UsbDevices {
 public:
  // The device types that sit on a USB port.
  static bool isUsbType(const std::string& type);
  // Whether a PCI class code (0xBBSSPP) is a USB host controller's.
  static bool isHostControllerClass(uint64_t classCode) { return (classCode >> 8) == 0x0C03; }

  explicit UsbDevices(UsbDevice::PoolSource pool) : pool_(std::move(pool)) {}

  // Builds every USB device below `node`. A stick holds "image" (relative to
  // baseDirectory), else "size_mb" (64) of blank disk, or nothing with
  // "media": "absent"; a keyboard's "keys" are key names. Throws
  // DescriptionError for a wrong entry, a USB device anywhere but under a
  // USB host controller, or an image that cannot be opened.
  void addBelow(const DeviceNode& node, const std::filesystem::path& baseDirectory);
  UsbPortDevice* find(const DeviceNode* node);

 private:
  void add(const DeviceNode& node, const std::filesystem::path& baseDirectory);

  UsbDevice::PoolSource pool_;
  std::map<const DeviceNode*, UsbPortDevice> devices_;
};

}  // namespace qx::host
