#include "host/machine/DescriptionPrecheck.h"

#include <utility>
#include <vector>

#include "host/console/ConsoleInstaller.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/legacy/LegacyBiosService.h"
#include "host/devices/storage/DiskMedia.h"
#include "host/devices/storage/StorageDisks.h"
#include "host/dialogs/DialogServices.h"
#include "host/machine/DescriptionNode.h"
#include "host/platform/PchConfigWindow.h"
#include "host/platform/PostServices.h"
#include "host/platform/SmbiosService.h"
#include "host/policy/PlatformInitServices.h"
#include "host/policy/PolicyDescription.h"
#include "host/security/SecurityDescription.h"
#include "host/smm/SmmServices.h"

namespace qx::host {

namespace {

void checkMedia(const DeviceNode& node, const std::filesystem::path& baseDirectory) {
  if (StorageDisks::isDiskType(node.type) || node.type == "usb-stick") describedMedia(node, baseDirectory);
  for (const auto& child : node.children) checkMedia(*child, baseDirectory);
}

}  // namespace

void checkDescriptionDepth(const nlohmann::json& description) {
  std::vector<std::pair<const nlohmann::json*, size_t>> pending{{&description, 1}};
  while (!pending.empty()) {
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    if (depth > kMaxDescriptionDepth) {
      throw DescriptionError("$",
                             "objects and arrays nest more than " + std::to_string(kMaxDescriptionDepth) + " deep");
    }
    for (const nlohmann::json& member : *value) pending.emplace_back(&member, depth + 1);
  }
}

void precheckDescription(const nlohmann::json& description, const std::filesystem::path& baseDirectory) {
  const DescriptionNode root(description);
  consoleSettingsFromDescription(description);
  dialogs::DialogSettings::fromDescription(root);
  smm::SmmSettings::fromDescription(root);
  PostSettings::fromDescription(root);
  smbiosRecordsFromDescription(root);
  LegacyBiosSettings::fromDescription(root);
  PchSettings::fromDescription(root);
  policyOf(description);
  security::SecuritySettings::fromDescription(root, baseDirectory);
  if (auto services = root.find("platform_services")) parsePlatformServices(*services);
  for (const auto& device : parseDeviceTree(description)) checkMedia(*device, baseDirectory);
}

}  // namespace qx::host
