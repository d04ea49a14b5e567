/*
 * Tries out a description by reading it the way its later users will and keeping none of the
 * results; the first exception ends the check. The service sections are read first, then the
 * device tree is walked for drives and sticks whose media are opened. The depth check stands apart
 * and keeps its own list of pending values, so it can be run on a document of any depth before
 * code that recurses.
 */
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

// Opens the media of the drives and sticks among `entries` and below them.
// A walk of the entries alone: the device tree itself was read, and its
// faults named, when the description was (checkDevicePathConflicts); what
// this walk cannot read is left to that.
void checkMedia(const nlohmann::json& entries, const std::string& where, const std::filesystem::path& baseDirectory) {
  if (!entries.is_array()) return;
  for (size_t index = 0; index < entries.size(); ++index) {
    const nlohmann::json& entry = entries[index];
    if (!entry.is_object()) continue;
    const auto type = entry.find("type");
    // An entry of another type is passed over together with its children.
    if (type == entry.end() || !type->is_string() || !isModelledDeviceType(type->get_ref<const std::string&>())) {
      continue;
    }
    // Built up on the way down, so a nested drive is named in full, such as
    // "$.devices[0].children[2]".
    const std::string place = where + "[" + std::to_string(index) + "]";
    if (StorageDisks::isDiskType(*type) || *type == "usb-stick") {
      DeviceNode drive;
      drive.type = *type;
      drive.where = place;
      drive.spec = entry;
      // The media returned are dropped; the call is made for the failure it may raise.
      describedMedia(drive, baseDirectory);
    }
    if (const auto children = entry.find("children"); children != entry.end()) {
      checkMedia(*children, place + ".children", baseDirectory);
    }
  }
}

}  // namespace

// The document itself is at depth 1 and plain values do not count: 64 arrays inside one another
// pass, and a 65th is refused.
void checkDescriptionDepth(const nlohmann::json& description) {
  std::vector<std::pair<const nlohmann::json*, size_t>> pending{{&description, 1}};
  while (!pending.empty()) {
    // Copied out rather than referenced, since pop_back destroys the entry.
    auto [value, depth] = pending.back();
    pending.pop_back();
    if (!value->is_structured()) continue;
    if (depth > kMaxDescriptionDepth) {
      throw DescriptionError("$",
                             "objects and arrays nest more than " + std::to_string(kMaxDescriptionDepth) + " deep");
    }
    // Only what can nest is walked further.
    for (const nlohmann::json& member : *value) {
      if (member.is_structured()) pending.emplace_back(&member, depth + 1);
    }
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
  // This section may be absent, in which case there is nothing to parse.
  if (auto services = root.find("platform_services")) parsePlatformServices(*services);
  if (const auto devices = description.find("devices"); devices != description.end()) {
    checkMedia(*devices, "$.devices", baseDirectory);
  }
}

}  // namespace qx::host
