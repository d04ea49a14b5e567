#pragma once
// A device that hands out one boot image through EFI_LOAD_FILE_PROTOCOL, as
// a network boot device does once it has fetched its file.

#include <functional>
#include <vector>

#include <uefi/Protocol/LoadFile.h>

namespace qx::host {

class LoadFileDevice {
 public:
  explicit LoadFileDevice(std::vector<uint8_t> image);
  LoadFileDevice(const LoadFileDevice&) = delete;
  LoadFileDevice& operator=(const LoadFileDevice&) = delete;

  EFI_LOAD_FILE_PROTOCOL* protocol() { return &interface_.protocol; }
  void setCallObserver(std::function<void()> observer) { callObserver_ = std::move(observer); }

  // LoadFile: EFI_INVALID_PARAMETER for a NULL path or size; EFI_NOT_FOUND
  // for a path that names something below the device (it has only its boot
  // image); EFI_BUFFER_TOO_SMALL with the image's size when the buffer is
  // NULL or short; otherwise the image, and its size.
  EFI_STATUS loadFile(const EFI_DEVICE_PATH_PROTOCOL* filePath, UINTN* size, VOID* buffer) const;

  static LoadFileDevice* of(EFI_LOAD_FILE_PROTOCOL* protocol);
  void enter() const {
    if (callObserver_) callObserver_();
  }

 private:
  struct Interface {
    EFI_LOAD_FILE_PROTOCOL protocol;
    LoadFileDevice* owner;
  };

  Interface interface_{};
  std::vector<uint8_t> image_;
  std::function<void()> callObserver_;
};

}  // namespace qx::host
