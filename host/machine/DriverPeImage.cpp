/*
 * Loads the driver's PE image through the firmware's own image service. The constructor finds the
 * volume, stores the file's sections in it, and has the image service load the same bytes; start
 * then runs the handle that came out of this. File contents are shared through one process-wide
 * cache guarded by a mutex, while the volume and the handle belong to the given firmware. Every
 * failure of the load step is recorded on the timeline before it is thrown.
 */
#include "host/machine/DriverPeImage.h"

#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>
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

// Tells whether a path still leads to the same file contents. A replaced file differs in inode,
// one rewritten in place in size or modification time, which is compared down to the nanosecond.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
  }
};

// The driver's file is read once per process and again only when the file
// at that path changes (a rebuild replaces it while a batch runs).
class ImageFileCache {
 public:
  // The file is examined before it is read. If it is replaced in between, the new bytes are kept
  // under the old identity, so the next call sees a difference and reads again.
  std::shared_ptr<const std::vector<uint8_t>> read(const std::string& path) {
    struct stat status {};
    std::optional<FileIdentity> identity;
    if (stat(path.c_str(), &status) == 0) {
      identity = FileIdentity{status.st_dev, status.st_ino, status.st_size, status.st_mtim};
    }
    // The lock is held across the read, so callers arriving together wait and share one copy.
    std::lock_guard lock(mutex_);
    if (identity && bytes_ && path == path_ && identity == identity_) return bytes_;
    auto bytes = readHostFile(path, DriverPeImage::kMaxImageBytes);
    if (!bytes) {
      throw std::runtime_error("cannot read the driver image " + path + " (missing, unreadable or above 16 MiB)");
    }
    auto read = std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
    path_ = path;
    identity_ = identity;
    // Without an identity a later change could not be noticed, so the bytes go to this caller
    // alone. The cache holds one file; callers that still hold replaced bytes keep them alive
    // through their own pointer.
    bytes_ = identity ? read : nullptr;
    return read;
  }

 private:
  std::mutex mutex_;
  std::string path_;
  std::optional<FileIdentity> identity_;
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
};

std::shared_ptr<const std::vector<uint8_t>> readImageFile(const std::string& path) {
  static ImageFileCache* cache = new ImageFileCache;  // never destroyed: boots may run while the process exits
  return cache->read(path);
}

// The DXE volume the driver's path names, as the machine has it.
FirmwareVolume& driverVolume(Firmware& firmware, std::vector<uint8_t>& path) {
  // The lookup moves this cursor and not the vector, so the caller can go on using the whole path.
  auto* remaining = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data());
  EFI_HANDLE handle = nullptr;
  FirmwareVolume* volume = nullptr;
  if (firmware.handles().locateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &remaining, &handle) == EFI_SUCCESS) {
    // A null result here ends in the same error as a failed lookup.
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
  // A user interface section already in the volume is kept; the PE32 section below is put there on
  // each construction.
  if (!volume.sectionData(file, EFI_SECTION_USER_INTERFACE)) {
    volume.putSection(file, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_USER_INTERFACE, ucs2BytesWithNull(u"Boot Device Selection")});
  }
  // This pointer keeps the bytes alive to the end of the constructor, even if another boot
  // replaces the cache entry meanwhile.
  const std::shared_ptr<const std::vector<uint8_t>> shared = readImageFile(path);
  volume.putSection(file, EFI_FV_FILETYPE_DRIVER, {EFI_SECTION_PE32, shared});

  // The dispatcher reads flash directly, not through a pool buffer: the
  // run's allocations stay those of the driver, whatever its form.
  const std::vector<uint8_t>& image = *shared;
  std::string error;
  const EFI_STATUS status = firmware.images().loadDispatchedImage(devicePath, image, &handle_, error);
  nlohmann::json fields = {{"form", "pe"}, {"image", path}};
  // EFI_ERROR is true for error codes only, so a warning status counts as loaded and is recorded
  // as such.
  if (EFI_ERROR(status)) {
    fields["error"] = error;
    recordDriverLoad(firmware, status, std::move(fields));
    throw std::runtime_error("cannot load the driver image " + path + ": " + statusName(status) + " (" + error + ")");
  }
  recordDriverLoad(firmware, status, std::move(fields));
}

// The constructor throws when loading fails, so handle_ names a loaded image here. The record is
// written once the entry point has returned, after whatever the driver itself put on the timeline.
EFI_STATUS DriverPeImage::start() {
  const EFI_STATUS status = firmware_.images().startImage(handle_, nullptr, nullptr);
  recordDriverStart(firmware_, status);
  return status;
}

}  // namespace qx::host
