#pragma once
// A PCI root bridge: the platform's EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL, whose
// configuration accessors reach every function below it by bus, device and
// function (absent functions read all ones, as on real hardware), and the
// PciFunction of every PCI node below it, made when the machine powers on so
// that their configuration space exists before any driver runs.

#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include <uefi/Protocol/PciRootBridgeIo.h>

#include "host/devices/DeviceNode.h"
#include "host/devices/pci/PciFunction.h"

namespace qx::host {

class PciRootBridge {
 public:
  // Numbers the buses below `bridge` depth first from its "bus" (default 0).
  // Throws DescriptionError for a child that is not a PCI function or two
  // functions at one address.
  explicit PciRootBridge(DeviceNode& bridge);
  PciRootBridge(const PciRootBridge&) = delete;
  PciRootBridge& operator=(const PciRootBridge&) = delete;

  EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL* protocol() { return &interface_.protocol; }
  DeviceNode& node() { return bridge_; }

  struct Function {
    DeviceNode* node;
    std::unique_ptr<PciFunction> pci;
  };
  // Every function below the bridge, depth first (a bridge before its children).
  std::vector<Function>& functions() { return functions_; }

  // Pci.Read/Pci.Write by EFI_PCI_ADDRESS; EFI_INVALID_PARAMETER for a NULL
  // buffer or an unknown width.
  EFI_STATUS configAccess(bool write, EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL_WIDTH width, UINT64 address, UINTN count,
                          VOID* buffer);

 private:
  struct Interface {
    EFI_PCI_ROOT_BRIDGE_IO_PROTOCOL protocol;
    PciRootBridge* owner;
  };
  void addFunctions(DeviceNode& parent, uint8_t bus, uint8_t& lastBus);

  Interface interface_{};
  DeviceNode& bridge_;
  std::vector<Function> functions_;
  std::map<std::tuple<uint8_t, uint8_t, uint8_t>, PciFunction*> byAddress_;
};

}  // namespace qx::host
