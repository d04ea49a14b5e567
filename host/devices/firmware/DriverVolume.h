#pragma once
// The platform's DXE firmware volume, the one the BDS driver is loaded from.
// It also holds the firmware's own applications, which the driver starts by
// file GUID: the firmware menu and the diagnostics. A description that has
// no firmware-volume of this GUID gets the built-in one; a description that
// has one gets exactly the files it lists.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <uefi/Base.h>

namespace qx::host {

inline constexpr const char* kDriverVolumeGuidText = "5C60F367-A505-419A-859E-2A4FF6CA6FE5";
inline constexpr const char* kDriverFileGuidText = "6D33944A-EC75-4855-A54D-809C75241F6C";
inline constexpr const char* kFirmwareMenuFileGuidText = "9D8243E8-8381-453D-ACEB-C350EE7757CA";
inline constexpr const char* kDiagnosticsFileGuidText = "AF8898C9-9B92-4556-8318-E425C9DE0A65";

// The images the applications run unless the description's "images" has
// entries of these names; a described DXE volume may name them too.
inline constexpr const char* kFirmwareMenuImageName = "firmware-menu";
inline constexpr const char* kDiagnosticsImageName = "diagnostics";

// The file of the built-in application image `name`, built once per
// process; nullptr for any other name.
std::shared_ptr<const std::vector<uint8_t>> builtinApplicationImage(std::string_view name);

// {"devices": ...}: the description's devices with, when they list no volume
// of that GUID, the built-in DXE volume added. A description whose devices
// or images are not of the right kind is handed back as it is, for the
// device parser to name the fault.
nlohmann::json devicesWithDriverVolume(const nlohmann::json& description);

}  // namespace qx::host
