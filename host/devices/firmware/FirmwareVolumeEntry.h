#pragma once
// A "firmware-volume" entry of the machine description: a volume of the
// platform's flash with its handle already there at power-on, as the DXE
// core makes one for every volume it finds.

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/core/HandleDatabase.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/firmware/DescriptionImage.h"
#include "host/devices/firmware/FirmwareVolume.h"

namespace qx::host {

// The volume the entry describes. A file's "image" names an entry of the
// description's "images" (sharedDescriptionImage, with `parsed`) and becomes
// its PE32 section, "ui" its user-interface section. Throws DescriptionError
// for a wrong entry.
std::unique_ptr<FirmwareVolume> makeFirmwareVolume(const DeviceNode& device, const nlohmann::json& description,
                                                   const std::filesystem::path& baseDirectory,
                                                   FirmwareVolume::PoolSource pool,
                                                   const ParsedImages* parsed = nullptr);

// Installs the volume's handle: the device path (the entry's node, by
// default Fv(guid)), the firmware-volume protocol and the device-node tag.
// Throws DescriptionError when a handle with that path exists.
void installFirmwareVolume(HandleDatabase& handles, DeviceNode& device, FirmwareVolume& volume);

}  // namespace qx::host
