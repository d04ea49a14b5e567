#pragma once
// One device of the machine description's device tree: its kind, its own
// device-path node, the values of its description entry and the devices
// behind it. The handle of a device exists only once the driver of its
// parent has started (the root bridges excepted, which the platform makes).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <uefi/Base.h>
#include <nlohmann/json.hpp>

#include "host/devicepath/DevicePath.h"

namespace qx::host {

// The private protocol that ties a handle to its DeviceNode; its interface is
// the DeviceNode. Drivers of the machine read it with HandleDatabase::find.
inline constexpr EFI_GUID kDeviceNodeProtocolGuid = {
    0x5B1E7A36, 0x0C4D, 0x4E21, {0x9F, 0x3A, 0x6D, 0x12, 0xB8, 0x47, 0xE0, 0x9C}};

struct DeviceNode {
  std::string name;
  std::string type;         // "pci-root-bridge", "pci", "sata-disk", ...
  std::string where;        // JSON path, for messages ("$.devices[0].children[1]")
  nlohmann::json spec;      // the description entry
  DevicePathBytes node;     // this device's own node(s), without an end node
  uint64_t connectUs = 0;   // virtual time its driver's start costs
  bool lateDriver = false;  // its driver arrives only with a Dispatch
  DeviceNode* parent = nullptr;
  std::vector<std::unique_ptr<DeviceNode>> children;

  // Filled when its handle is made.
  EFI_HANDLE handle = nullptr;
  DevicePathBytes path;  // the full device path

  // Values of the entry, `fallback` when absent. A number is a JSON number or
  // "0x..."/decimal text; number() throws DescriptionError for anything else.
  uint64_t number(const char* key, uint64_t fallback) const;
  std::string text(const char* key, const std::string& fallback = {}) const;
  bool flag(const char* key, bool fallback) const;
  bool hasChildOfType(std::initializer_list<const char*> types) const;
  // Where the children keep `handle` (none when no child has it).
  std::vector<EFI_HANDLE*> childHandleSlots(EFI_HANDLE handle);
};

// The device tree of a description: the entries of "devices" whose "type" is
// a kind of device this machine models (the volumes of the storage area are
// left to it). Throws DescriptionError for a device of a known kind whose
// entry is wrong. An absent or empty "devices" gives no devices.
std::vector<std::unique_ptr<DeviceNode>> parseDeviceTree(const nlohmann::json& description);

// Whether a type is one of the kinds parseDeviceTree reads.
bool isModelledDeviceType(const std::string& type);

}  // namespace qx::host
