#pragma once
// The driver as the DXE core knows it: an image handle with the loaded-image
// protocols, as if the dispatcher had loaded it from the platform's firmware
// volume. The driver passes this handle as the parent of every image it loads.

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include <uefi/Protocol/LoadedImage.h>

#include "host/machine/DriverModule.h"

namespace qx::host {

class Firmware;

// The firmware-file path the driver is loaded from:
// Fv(<platform DXE volume>)/FvFile(<driver file GUID>).
std::vector<uint8_t> driverImageDevicePath();

// The driver's load and start as the timeline shows them whatever its form:
// "image-load" {device_path, status, driver: true, + `fields`} and
// "image-start" {device_path, status, driver: true}.
void recordDriverLoad(Firmware& firmware, EFI_STATUS status, nlohmann::json fields);
void recordDriverStart(Firmware& firmware, EFI_STATUS status);

class DriverImage {
 public:
  // Installs EFI_LOADED_IMAGE_PROTOCOL and EFI_LOADED_IMAGE_DEVICE_PATH_PROTOCOL
  // on a new handle, describing the mapped module, and records the load as
  // "image-load". A firmware volume at the path's Fv node is the image's
  // device. Throws std::runtime_error when the handle database refuses.
  // The object must outlive the firmware's use of the handle (the power-on).
  DriverImage(Firmware& firmware, const DriverModule& module);
  DriverImage(const DriverImage&) = delete;
  DriverImage& operator=(const DriverImage&) = delete;

  EFI_HANDLE handle() const { return handle_; }

  // Records the entry point's result as "image-start".
  void recordStart(Firmware& firmware, EFI_STATUS status) const;

 private:
  EFI_HANDLE handle_ = nullptr;
  std::vector<uint8_t> devicePath_;
  EFI_LOADED_IMAGE_PROTOCOL loadedImage_{};
};

}  // namespace qx::host
