/*
 * Gathers the device paths that a description would put on handles into one map and throws at the
 * first repeat. Console paths are claimed first, then the device tree from its roots down, then
 * entries of "devices" that give a whole path as text. That order settles the message: the later
 * claimant is where the error is raised, the earlier one is named in its text.
 */
#include "host/machine/DevicePathConflicts.h"

#include <map>
#include <string>

#include "host/devicepath/DevicePathText.h"
#include "host/devices/ChildHandle.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/display/DisplayControllers.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {

namespace {

class PathOwners {
 public:
  // emplace leaves a taken key as it is, so it->second still names the first claimant. Keys are
  // path bytes, so two spellings that encode alike collide.
  void claim(const DevicePathBytes& path, const std::string& entry) {
    auto [it, fresh] = owners_.emplace(path, entry);
    if (fresh) return;
    throw DescriptionError(entry, "the same device path as " + it->second + " (" + devicePathToText(path) +
                                      "): two handles cannot carry one path");
  }

 private:
  std::map<DevicePathBytes, std::string> owners_;
};

void claimTree(PathOwners& owners, const DeviceNode& node, const DevicePathBytes& parentPath) {
  // Returning here leaves out the node's children as well.
  if (node.node.empty()) return;  // a platform service, no device
  const DevicePathBytes path = childDevicePath(parentPath, node.node);
  owners.claim(path, node.where);
  // The output handle sits one node below the controller, so a child with that same node is
  // refused in the loop that follows.
  if (DisplayControllers::isDisplayController(node)) {
    owners.claim(childDevicePath(path, DisplayControllers::outputNodeOf(node)), node.where + " (its graphics output)");
  }
  for (const auto& child : node.children) claimTree(owners, *child, path);
}

}  // namespace

void checkDevicePathConflicts(const nlohmann::json& description) {
  PathOwners owners;
  // The console's handles first, when the description places them at a
  // path: they are there before any device.
  const nlohmann::json* console = description.contains("console") ? &description["console"] : nullptr;
  for (const char* key : {"input_device_path", "output_device_path"}) {
    if (!console || !console->is_object() || !console->contains(key) || !(*console)[key].is_string()) continue;
    try {
      owners.claim(devicePathFromText((*console)[key].get<std::string>()), std::string("$.console.") + key);
    } catch (const DescriptionError&) {
      // A conflict raised by claim has to leave the loop; the wider handler below is for text that
      // does not parse.
      throw;
    } catch (const std::exception&) {
      // Not a path text: the console installer says so.
    }
  }

  const DevicePathBytes end = endOfDevicePath();
  for (const auto& root : parseDeviceTree(description)) claimTree(owners, *root, end);

  // Volumes and the other devices given by their whole path.
  const auto devices = description.find("devices");
  if (devices == description.end() || !devices->is_array()) return;
  for (size_t index = 0; index < devices->size(); ++index) {
    const nlohmann::json& device = (*devices)[index];
    if (!device.is_object() || !device.contains("device_path") || !device["device_path"].is_string()) continue;
    // An entry already claimed through the tree would collide with itself here.
    if (device.contains("type") && device["type"].is_string() && isModelledDeviceType(device["type"])) continue;
    try {
      owners.claim(devicePathFromText(device["device_path"].get<std::string>()),
                   "$.devices[" + std::to_string(index) + "]");
    } catch (const DescriptionError&) {
      throw;
    } catch (const std::exception&) {
    }
  }
}

}  // namespace qx::host
