#pragma once
// The driver's PE32+ image, dispatched as the DXE core dispatches a driver
// of a firmware volume: the host puts the image into the driver's file of
// the platform's DXE volume, as the flash of a real machine holds it, then
// LoadImage maps it from there (sections, base relocations, W^X page
// protections) and StartImage calls its entry point natively. Its code
// lives in the power-on's physical memory and goes with it, so no driver
// global outlives a reset.

#include <string>

#include <uefi/Base.h>

namespace qx::host {

class Firmware;

class DriverPeImage {
 public:
  // Largest driver image the host puts into flash.
  static constexpr size_t kMaxImageBytes = size_t{16} << 20;

  // Reads the image at `path` into the DXE volume and loads it, recording
  // "image-load" (driver: true, form "pe", image: the path; with error when
  // it fails). Throws std::runtime_error naming the file and the reason
  // when the file cannot be read, the machine has no DXE volume, or
  // LoadImage refuses the image.
  DriverPeImage(Firmware& firmware, const std::string& path);
  DriverPeImage(const DriverPeImage&) = delete;
  DriverPeImage& operator=(const DriverPeImage&) = delete;

  EFI_HANDLE handle() const { return handle_; }

  // StartImage: runs the image entry point and records "image-start".
  EFI_STATUS start();

 private:
  Firmware& firmware_;
  EFI_HANDLE handle_ = nullptr;
};

}  // namespace qx::host
