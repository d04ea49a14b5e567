/*
 * Turns the ISA devices described below a PCI bridge into handles that device drivers can bind to.
 * Both supported and start go through deviceOf, which builds a device's record on first use and
 * keeps it in devices_. A record's handle tells whether the device is currently exposed: start
 * skips those that have one, and stop looks up the record by it.
 */
#include "host/devices/isa/IsaBusDriver.h"

#include <uefi/Protocol/PciIo.h>

#include "host/common/LittleEndian.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DriverModel.h"

namespace qx::host {

namespace {

// The low 16 bits, 0x41D0, are the compressed letters PNP; the high 16 bits are the product
// number, here 0x0303.
constexpr uint32_t kPnpKeyboard = 0x030341D0;  // EISA PNP0303
constexpr uint32_t kPnpSerial = 0x050141D0;    // EISA PNP0501
// The legacy ports of COM1..COM4.
constexpr uint16_t kSerialPorts[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};

}  // namespace

bool IsaBusDriver::isIsaDeviceType(const std::string& type) { return type == "ps2-keyboard" || type == "serial-port"; }

DeviceNode* IsaBusDriver::bridgeNode(EFI_HANDLE controller) {
  DeviceNode* node = pciFunctionNode(handles(), controller);
  // A bridge marked lateDriver is refused here, so neither supported nor start takes it.
  if (node == nullptr || node->lateDriver) return nullptr;
  return node->hasChildOfType({"ps2-keyboard", "serial-port"}) ? node : nullptr;
}

// The record is heap-allocated and reused, because the address of its io is what start installs as
// the protocol interface; it has to stay the same while the handle exists.
IsaBusDriver::IsaDevice& IsaBusDriver::deviceOf(DeviceNode& child) {
  auto& device = devices_[&child];
  if (device) return *device;
  device = std::make_unique<IsaDevice>();
  // The device's own path begins with its ACPI node; what follows (a
  // serial port's UART and terminal) is its driver's to make.
  const size_t acpiLength = child.node.size() >= 4 ? readLe16(child.node.data() + 2) : 0;
  device->ownNode.assign(child.node.begin(), child.node.begin() + std::min(acpiLength, child.node.size()));
  device->io.device = &child;
  // In an ACPI node the 4-byte header is followed by the HID at offset 4 and the UID at offset 8,
  // so 12 bytes are needed to read it; a shorter node gets uid 0.
  device->io.uid = device->ownNode.size() >= 12 ? readLe32(device->ownNode.data() + 8) : 0;
  if (child.type == "ps2-keyboard") {
    device->io.pnpId = kPnpKeyboard;
    device->io.ioBase = 0x60;
    // Ports 0x60 to 0x64, which takes in both the data port and the command/status port.
    device->io.ioLength = 5;
  } else {
    device->io.pnpId = kPnpSerial;
    // The uid picks the COM port: uid 1 gives 0x2F8. From uid 4 on there is no legacy port and the
    // base is 0.
    device->io.ioBase = device->io.uid < std::size(kSerialPorts) ? kSerialPorts[device->io.uid] : 0;
    device->io.ioLength = 8;
  }
  return *device;
}

bool IsaBusDriver::hasDeviceToMake(DeviceNode& bridge, const EFI_DEVICE_PATH_PROTOCOL* remaining) {
  for (auto& child : bridge.children) {
    if (!isIsaDeviceType(child->type)) continue;
    IsaDevice& device = deviceOf(*child);
    if (device.handle == nullptr && remainingPathWants(remaining, device.ownNode)) return true;
  }
  return false;
}

EFI_STATUS IsaBusDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* bridge = bridgeNode(controller);
  if (bridge == nullptr) return EFI_UNSUPPORTED;
  // The callback tells the shared PCI check whether a bridge still has a wanted device without a
  // handle.
  return supportedOnPciFunction(handles(), controller, handle(), [&] { return hasDeviceToMake(*bridge, remaining); });
}

EFI_STATUS IsaBusDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) {
  DeviceNode* bridge = bridgeNode(controller);
  if (bridge == nullptr) return EFI_UNSUPPORTED;
  EFI_STATUS status = openByDriver(controller, gEfiPciIoProtocolGuid);
  if (status != EFI_SUCCESS && status != EFI_ALREADY_STARTED) return status;
  for (auto& child : bridge->children) {
    if (!isIsaDeviceType(child->type)) continue;
    IsaDevice& device = deviceOf(*child);
    // Makes a repeated start additive: existing devices stay untouched, and only those the
    // remaining path wants are added.
    if (device.handle != nullptr || !remainingPathWants(remaining, device.ownNode)) continue;
    device.path = childDevicePath(bridge->path, device.ownNode);
    const HandleDatabase::ProtocolInterfacePair protocols[] = {{&kIsaIoProtocolGuid, &device.io}};
    installChildHandle(handles(), &device.handle, device.path, protocols, controller, gEfiPciIoProtocolGuid, handle());
  }
  return EFI_SUCCESS;
}

EFI_STATUS IsaBusDriver::stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) {
  return stopPciFunctionChildren(handles(), controller, handle(), children, [this](EFI_HANDLE child) {
    std::vector<EFI_HANDLE*> slots;
    for (auto& [node, device] : devices_) {
      // Passes the address of the handle field, not a copy, so the helper can clear it; a field
      // left set would make the next start skip the device.
      if (device->handle == child) slots.push_back(&device->handle);
    }
    return slots;
  });
}

}  // namespace qx::host
