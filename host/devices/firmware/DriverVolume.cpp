/*
 * Supplies the built-in DXE volume as description data and the two application images it names.
 * The volume is added as an ordinary device entry, so it is described in the same form as a volume
 * a user writes. Its files name their images by string, and builtinApplicationImage answers for
 * those names.
 */
#include "host/devices/firmware/DriverVolume.h"

#include <string>

#include "host/common/GuidText.h"
#include "host/machine/ImageFile.h"
#include "host/machine/MachineDescription.h"

namespace qx::host {
namespace {

// The GUIDs are compared as parsed values, not as text. An entry whose GUID does not parse counts
// as no match, so the built-in volume is still added beside it.
bool isDriverVolume(const nlohmann::json& device) {
  if (!device.is_object() || device.value("type", "") != "firmware-volume") return false;
  auto guid = device.find("guid");
  if (guid == device.end() || !guid->is_string()) return false;
  auto parsed = parseGuid(guid->get<std::string>());
  auto ours = parseGuid(kDriverVolumeGuidText);
  return parsed && ours && *parsed == *ours;
}

}  // namespace

std::shared_ptr<const std::vector<uint8_t>> builtinApplicationImage(std::string_view name) {
  // What each application prints is all it does on this machine.
  auto build = [](const char* imageName, const char* text) {
    ImageDescription image;
    image.name = imageName;
    image.behaviour = {{"print", text}};
    return std::make_shared<const std::vector<uint8_t>>(buildImageFile(image));
  };
  // Both images are built on the first call, whatever name it asks for, and the statics hold them
  // until the process ends.
  static const std::shared_ptr<const std::vector<uint8_t>> kFirmwareMenu =
      build(kFirmwareMenuImageName, "QX Firmware Menu");
  static const std::shared_ptr<const std::vector<uint8_t>> kDiagnostics =
      build(kDiagnosticsImageName, "QX System Diagnostics");
  if (name == kFirmwareMenuImageName) return kFirmwareMenu;
  if (name == kDiagnosticsImageName) return kDiagnostics;
  return nullptr;
}

// The normal result holds only the "devices" key, while the early returns hand back the whole
// description.
nlohmann::json devicesWithDriverVolume(const nlohmann::json& description) {
  if (!description.is_object()) return description;
  const nlohmann::json* devices = description.contains("devices") ? &description["devices"] : nullptr;
  if (devices != nullptr && !devices->is_array()) return description;  // the device parser names the fault
  if (description.contains("images") && !description["images"].is_object()) return description;
  nlohmann::json result = nlohmann::json::object();
  // `list` refers into `result`, so the append below changes the returned value and leaves the
  // caller's description alone.
  nlohmann::json& list = result["devices"] = devices != nullptr ? *devices : nlohmann::json::array();
  if (devices != nullptr) {
    for (const nlohmann::json& device : *devices) {
      if (isDriverVolume(device)) return result;
    }
  }
  // The driver's file has no image here, only its GUID, type and name. The two applications give
  // no type, which makeFirmwareVolume reads as an application.
  list.push_back({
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
