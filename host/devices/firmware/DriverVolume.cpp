#include "host/devices/firmware/DriverVolume.h"

#include <string>

#include "host/common/GuidText.h"

namespace qx::host {
namespace {

bool isDriverVolume(const nlohmann::json& device) {
  if (!device.is_object() || device.value("type", "") != "firmware-volume") return false;
  auto guid = device.find("guid");
  if (guid == device.end() || !guid->is_string()) return false;
  auto parsed = parseGuid(guid->get<std::string>());
  auto ours = parseGuid(kDriverVolumeGuidText);
  return parsed && ours && *parsed == *ours;
}

}  // namespace

nlohmann::json withDriverVolume(const nlohmann::json& description) {
  if (!description.is_object()) return description;
  const nlohmann::json* devices = description.contains("devices") ? &description["devices"] : nullptr;
  if (devices != nullptr && !devices->is_array()) return description;  // the device parser names the fault
  if (description.contains("images") && !description["images"].is_object()) return description;
  nlohmann::json result = description;
  // The applications' images are there for a described volume to name too.
  nlohmann::json& images = result["images"];
  if (!images.contains(kFirmwareMenuImageName)) {
    images[kFirmwareMenuImageName] = {{"behaviour", {{"print", "QX Firmware Menu"}}}};
  }
  if (!images.contains(kDiagnosticsImageName)) {
    images[kDiagnosticsImageName] = {{"behaviour", {{"print", "QX System Diagnostics"}}}};
  }
  if (devices != nullptr) {
    for (const nlohmann::json& device : *devices) {
      if (isDriverVolume(device)) return result;
    }
  }
  if (!result.contains("devices")) result["devices"] = nlohmann::json::array();
  result["devices"].push_back({
      {"type", "firmware-volume"},
      {"name", "dxe"},
      {"guid", kDriverVolumeGuidText},
      {"files",
       {
           {{"guid", kDriverFileGuidText}, {"type", "driver"}, {"ui", "Boot Device Selection"}},
           {{"guid", kFirmwareMenuFileGuidText}, {"image", kFirmwareMenuImageName}, {"ui", "Firmware Menu"}},
           {{"guid", kDiagnosticsFileGuidText}, {"image", kDiagnosticsImageName}, {"ui", "System Diagnostics"}},
       }},
  });
  return result;
}

}  // namespace qx::host
