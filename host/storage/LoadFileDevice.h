#pragma once
// A device that hands out one boot image through EFI_LOAD_FILE_PROTOCOL, as
// a network boot device does once it has fetched its file.

#include <functional>
#include <string>
#include <vector>

#include <uefi/Protocol/LoadFile.h>

namespace qx::host {

class LoadFileDevice {
 public:
  explicit LoadFileDevice(std::vector<uint8_t> image);
  // As EFI_LOAD_FILE2_PROTOCOL: a file that is no boot image, so LoadFile
  // with BootPolicy TRUE is EFI_UNSUPPORTED; what a native image reads of it
  // counts in its report as a file named `reportName`.
  LoadFileDevice(std::vector<uint8_t> file, std::string reportName);
  LoadFileDevice(const LoadFileDevice&) = delete;
  LoadFileDevice& operator=(const LoadFileDevice&) = delete;

  EFI_LOAD_FILE_PROTOCOL* protocol() { return &interface_.protocol; }
  void setCallObserver(std::function<void()> observer) { callObserver_ = std::move(observer); }

  // LoadFile: EFI_INVALID_PARAMETER for a NULL path or size; EFI_NOT_FOUND
  // for a path that names something below the device (it has only its boot
  // image); EFI_BUFFER_TOO_SMALL with the image's size when the buffer is
  // NULL or short; otherwise the image, and its size.
  EFI_STATUS loadFile(const EFI_DEVICE_PATH_PROTOCOL* filePath, UINTN* size, VOID* buffer) const;
  bool isLoadFile2() const { return loadFile2_; }
  const std::string& reportName() const { return reportName_; }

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
  bool loadFile2_ = false;
  std::string reportName_;
  std::function<void()> callObserver_;
};

}  // namespace qx::host
