/*
 * Builds the driver model for a machine description: parses the device tree, adds the drivers,
 * then walks the top-level entries. What lies under a root bridge is sorted into stores for disks,
 * network ports, USB devices, displays and terminals; the drivers that need a store are
 * constructed with it before it has entries. Stores, tree and bridges are handed to model->keep,
 * since handles and drivers go on using them after the function returns. Boot service entries are
 * collected during the walk and installed last. A bad entry ends the build with DescriptionError.
 */
#include "host/devices/MachineDevices.h"

#include "host/core/HandleDatabase.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/display/DisplayControllers.h"
#include "host/devices/display/DisplayDriver.h"
#include "host/devices/firmware/DriverVolume.h"
#include "host/devices/firmware/FirmwareVolumeEntry.h"
#include "host/devices/input/Ps2KeyboardDriver.h"
#include "host/devices/input/SerialTerminalDriver.h"
#include "host/devices/input/SerialTerminals.h"
#include "host/devices/isa/IsaBusDriver.h"
#include "host/devices/network/NetworkDriver.h"
#include "host/devices/pci/PciBusDriver.h"
#include "host/devices/services/BootDeviceServices.h"
#include "host/devices/storage/FatDriver.h"
#include "host/devices/storage/PartitionDriver.h"
#include "host/devices/storage/StorageControllerDriver.h"
#include "host/devices/storage/StorageDisks.h"
#include "host/devices/usb/UsbBusDriver.h"
#include "host/devices/usb/UsbDevices.h"
#include "host/devices/usb/UsbKeyboardDriver.h"
#include "host/devices/usb/UsbMassStorageDriver.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

struct DeviceTree {
  std::vector<std::unique_ptr<DeviceNode>> roots;
};

// Ties a disk type to a driver name. The table serves twice: for the ordinary storage drivers and,
// through the disk type alone, for the late ones.
struct ControllerKind {
  const char* diskType;
  const char* driverName;
};
constexpr ControllerKind kControllers[] = {
    {"sata-disk", "AHCI Bus Driver"},
    {"ide-disk", "IDE Bus Driver"},
    {"scsi-disk", "SCSI Bus Driver"},
    {"nvme-namespace", "NVM Express Driver"},
};

// Walks depth first and checks the direct parent of each drive. A drive placed straight under the
// root bridge is refused, since that parent's type is "pci-root-bridge" and not "pci".
void addDisks(DeviceNode& node, StorageDisks& disks, const std::filesystem::path& baseDirectory) {
  for (auto& child : node.children) {
    if (StorageDisks::isDiskType(child->type)) {
      if (node.type != "pci") throw DescriptionError(child->where, "a drive belongs under a PCI controller");
      disks.add(*child, baseDirectory);
    }
    addDisks(*child, disks, baseDirectory);
  }
}

void addNetworkPorts(DeviceNode& node, NetworkPorts& ports, const nlohmann::json& description,
                     const std::filesystem::path& baseDirectory) {
  for (auto& child : node.children) {
    if (child->type == "network-port") ports.add(*child, description, baseDirectory);
    addNetworkPorts(*child, ports, description, baseDirectory);
  }
}

// Children come before their parent, so drivers for deeper controllers are added first. A late
// controller gets one driver for each disk type among its children: one with both "sata-disk" and
// "nvme-namespace" entries gets two, and one without drives gets none.
void addLateDrivers(DriverModel& model, DeviceNode& node, StorageDisks& disks) {
  for (auto& child : node.children) addLateDrivers(model, *child, disks);
  if (!node.lateDriver) return;
  for (const ControllerKind& kind : kControllers) {
    if (node.hasChildOfType({kind.diskType})) {
      model.addLateDriver(
          std::make_unique<StorageControllerDriver>(node.name + " option ROM driver", kind.diskType, disks, &node));
    }
  }
}

}  // namespace

std::unique_ptr<DriverModel> buildMachineDevices(HandleDatabase& handles, DriverModel::Spend spend,
                                                 const nlohmann::json& describedMachine,
                                                 const std::filesystem::path& baseDirectory,
                                                 UsbDevice::PoolSource pool, const ParsedImages* parsedImages) {
  // The devices' images, the built-in applications among them, are looked up
  // in the description itself.
  const nlohmann::json& description = describedMachine;
  auto model = std::make_unique<DriverModel>(handles, std::move(spend));
  // The tree goes to the model because the root handles installed below carry pointers to its
  // nodes and to their paths.
  auto& tree = model->keep(std::make_unique<DeviceTree>());
  tree.roots = parseDeviceTree(devicesWithDriverVolume(description));
  auto& disks = model->keep(std::make_unique<StorageDisks>());

  // Kept under its own type because the loop below hands it each root bridge.
  auto& pciBus = static_cast<PciBusDriver&>(model->addDriver(std::make_unique<PciBusDriver>()));
  for (const ControllerKind& kind : kControllers) {
    model->addDriver(std::make_unique<StorageControllerDriver>(kind.driverName, kind.diskType, disks));
  }
  auto& displays = model->keep(std::make_unique<DisplayControllers>(pool));
  model->addDriver(std::make_unique<DisplayDriver>(displays));
  model->addDriver(std::make_unique<IsaBusDriver>());
  auto& terminals = model->keep(std::make_unique<SerialTerminals>(recordSerialLine));
  model->addDriver(std::make_unique<SerialTerminalDriver>(terminals));
  model->addDriver(std::make_unique<Ps2KeyboardDriver>(currentConsoleKeyboard));
  auto& usb = model->keep(std::make_unique<UsbDevices>(pool));
  model->addDriver(std::make_unique<UsbBusDriver>(usb));
  model->addDriver(std::make_unique<UsbMassStorageDriver>(usb));
  model->addDriver(std::make_unique<UsbKeyboardDriver>(usb, currentFirmwareKeyboard));
  auto& ports = model->keep(std::make_unique<NetworkPorts>());
  model->addDriver(std::make_unique<NetworkDriver>(ports));
  model->addDriver(std::make_unique<PartitionDriver>());
  model->addDriver(std::make_unique<FatDriver>());

  auto& filters = model->keep(std::make_unique<BootDeviceFilters>());
  model->addDriver(std::make_unique<PlatformBootServicesDriver>(tree.roots));
  for (auto& root : tree.roots) {
    // Only collected here; filters.install deals with them after the loop.
    if (isBootServiceEntryType(root->type)) {
      filters.add(*root);
      continue;
    }
    if (root->type == "firmware-volume") {
      auto& volume = model->keep(makeFirmwareVolume(*root, description, baseDirectory, pool, parsedImages));
      installFirmwareVolume(handles, *root, volume);
      continue;
    }
    // What remains must be a root bridge: a "pci" device at the top level, for example, ends here
    // with an error naming its place.
    if (root->type != "pci-root-bridge") {
      throw DescriptionError(root->where, "a \"" + root->type + "\" belongs under a PCI root bridge");
    }
    addDisks(*root, disks, baseDirectory);
    usb.addBelow(*root, baseDirectory);
    addNetworkPorts(*root, ports, description, baseDirectory);
    displays.addBelow(*root);
    terminals.addBelow(*root);
    addLateDrivers(*model, *root, disks);
    auto& bridge = model->keep(std::make_unique<PciRootBridge>(*root));
    pciBus.addRootBridge(bridge);
    // A root bridge has no parent, so its path is built on an empty one. The bytes themselves are
    // installed as the protocol, so `path` must not be changed or reallocated while the handle
    // exists.
    root->path = childDevicePath(endOfDevicePath(), root->node);
    const HandleDatabase::ProtocolInterfacePair protocols[] = {
        {&gEfiDevicePathProtocolGuid, root->path.data()},
        {&gEfiPciRootBridgeIoProtocolGuid, bridge.protocol()},
        {&kDeviceNodeProtocolGuid, root.get()},
    };
    EFI_STATUS status = handles.installMultiple(&root->handle, protocols);
    // UEFI refuses to install a device path that another handle already has, which is what two
    // bridges with equal nodes would cause.
    if (EFI_ERROR(status)) throw DescriptionError(root->where, "a second device at this device path");
  }
  filters.install(handles);
  return model;
}

}  // namespace qx::host
