#pragma once
// The devices of a machine description and the drivers that connect them,
// put together for one power-on: the root bridges' handles exist at once,
// everything below them appears as ConnectController starts the drivers.

#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "host/devices/DriverModel.h"
#include "host/devices/firmware/DescriptionImage.h"
#include "host/devices/usb/UsbDevice.h"

namespace qx::host {

// Parses the description's device tree, installs the root bridges and the
// drivers (those of controllers marked "late_driver" only with a Dispatch)
// and returns the driver model to plug in as the controller connector.
// Throws DescriptionError for a wrong device entry or a disk image that
// cannot be opened. USB devices hand out their strings from `pool`, by
// default the pool of the running power-on. `parsedImages`, when given, are
// the description's images as the Machine parsed them, which firmware-volume
// files then build without reading their entries again.
std::unique_ptr<DriverModel> buildMachineDevices(HandleDatabase& handles, DriverModel::Spend spend,
                                                 const nlohmann::json& description,
                                                 const std::filesystem::path& baseDirectory,
                                                 UsbDevice::PoolSource pool = currentFirmwarePool,
                                                 const ParsedImages* parsedImages = nullptr);

}  // namespace qx::host
