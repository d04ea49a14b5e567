#include "host/machine/DriverPeImage.h"

#include <stdexcept>

#include <uefi/Protocol/FirmwareVolume2.h>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/HostFile.h"
#include "host/common/Ucs2Text.h"
#include "host/core/Firmware.h"
#include "host/devices/firmware/DriverVolume.h"
#include "host/devices/firmware/FirmwareVolume.h"
#include "host/images/ImageService.h"
#include "host/machine/DriverImage.h"

namespace qx::host {

namespace {

std::vector<uint8_t> readImageFile(const std::string& path) {
  auto bytes = readHostFile(path, DriverPeImage::kMaxImageBytes);
  if (!bytes) {
    throw std::runtime_error("cannot read the driver image " + path + " (missing, unreadable or above 16 MiB)");
  }
  return std::move(*bytes);
}

// The DXE volume the driver's path names, as the machine has it.
FirmwareVolume& driverVolume(Firmware& firmware, std::vector<uint8_t>& path) {
  auto* remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data());
  EFI_HANDLE handle = nullptr;
  FirmwareVolume* volume = nullptr;
  if (firmware.handles().locateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &remaining, &handle) == EFI_SUCCESS) {
    volume = FirmwareVolume::behind(
        static_cast<EFI_FIRMWARE_VOLUME2_PROTOCOL*>(firmware.handles().find(handle, gEfiFirmwareVolume2ProtocolGuid)));
  }
  if (volume == nullptr) {
    throw std::runtime_error(std::string("the machine has no firmware volume Fv(") + kDriverVolumeGuidText +
                             ") to load the driver from");
  }
  return *volume;
}

}  // namespace

DriverPeImage::DriverPeImage(Firmware& firmware, const std::string& path) : firmware_(firmware) {
  std::vector<uint8_t> devicePath = driverImageDevicePath();
  FirmwareVolume& volume = driverVolume(firmware, devicePath);
  const EFI_GUID file = *parseGuid(kDriverFileGuidText);
  if (volume.sectionData(file, EFI_SECTION_USER_INTERFACE) == nullptr) {
    volume.putSection(file, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_USER_INTERFACE, ucs2BytesWithNull(u"Boot Device Selection")});
  }
  volume.putSection(file, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_PE32, readImageFile(path)});

  // The dispatcher reads flash directly, not through a pool buffer: the
  // run's allocations stay those of the driver, whatever its form.
  const std::vector<uint8_t>& image = *volume.sectionData(file, EFI_SECTION_PE32);
  std::string error;
  const EFI_STATUS status = firmware.images().loadDispatchedImage(devicePath, image, &handle_, error);
  nlohmann::json fields = {{"form", "pe"}, {"image", path}};
  if (EFI_ERROR(status)) {
    fields["error"] = error;
    recordDriverLoad(firmware, status, std::move(fields));
    throw std::runtime_error("cannot load the driver image " + path + ": " + statusName(status) + " (" + error + ")");
  }
  recordDriverLoad(firmware, status, std::move(fields));
}

EFI_STATUS DriverPeImage::start() {
  const EFI_STATUS status = firmware_.images().startImage(handle_, nullptr, nullptr);
  recordDriverStart(firmware_, status);
  return status;
}

}  // namespace qx::host
