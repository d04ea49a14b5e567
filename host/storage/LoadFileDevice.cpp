/*
 * Answers LoadFile calls from an image held in memory. loadFileThunk recovers the device from the
 * protocol pointer, runs the observer, applies the LoadFile2 rule on BootPolicy and leaves the
 * copying to loadFile. One thunk serves both protocols because their LoadFile functions take the
 * same parameters.
 */
#include "host/storage/LoadFileDevice.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

#include "host/core/Firmware.h"
#include "host/images/ImageService.h"

namespace qx::host {

namespace {

EFI_STATUS EFIAPI loadFileThunk(EFI_LOAD_FILE_PROTOCOL* self, EFI_DEVICE_PATH_PROTOCOL* filePath, BOOLEAN bootPolicy,
                                UINTN* size, VOID* buffer) {
  LoadFileDevice* device = LoadFileDevice::of(self);
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  device->enter();
  if (device->isLoadFile2() && bootPolicy) return EFI_UNSUPPORTED;
  const EFI_STATUS status = device->loadFile(filePath, size, buffer);
  // Only a completed copy is counted; a call that merely asks for the size ends in
  // EFI_BUFFER_TOO_SMALL and is not.
  if (status == EFI_SUCCESS && !device->reportName().empty()) {
    Firmware::current().images().countFileRead(device->reportName(), *size);
  }
  return status;
}

}  // namespace

LoadFileDevice::LoadFileDevice(std::vector<uint8_t> image) : image_(std::move(image)) {
  static_assert(std::is_standard_layout_v<Interface> && offsetof(Interface, protocol) == 0);
  interface_.owner = this;
  interface_.protocol.LoadFile = loadFileThunk;
}

LoadFileDevice::LoadFileDevice(std::vector<uint8_t> file, std::string reportName) : LoadFileDevice(std::move(file)) {
  loadFile2_ = true;
  reportName_ = std::move(reportName);
}

LoadFileDevice* LoadFileDevice::of(EFI_LOAD_FILE_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<Interface*>(protocol)->owner;
}

EFI_STATUS LoadFileDevice::loadFile(const EFI_DEVICE_PATH_PROTOCOL* filePath, UINTN* size, VOID* buffer) const {
  if (filePath == nullptr || size == nullptr) return EFI_INVALID_PARAMETER;
  // Only the node header is read: it says whether anything follows the device.
  if (filePath->Type != END_DEVICE_PATH_TYPE) return EFI_NOT_FOUND;
  // Callers usually call twice: for a 5000-byte image, a NULL buffer sets *size to 5000, and a
  // second call with that much room gets the data.
  if (buffer == nullptr || *size < image_.size()) {
    *size = image_.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!image_.empty()) std::memcpy(buffer, image_.data(), image_.size());
  *size = image_.size();
  return EFI_SUCCESS;
}

}  // namespace qx::host
