#pragma once
// A read-only volume: the EFI_SIMPLE_FILE_SYSTEM_PROTOCOL over a folder of
// the host or files in memory, and the open files it hands out.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <uefi/Protocol/SimpleFileSystem.h>

#include "host/storage/VolumeFile.h"
#include "host/storage/VolumeSource.h"

namespace qx::host {

class FileVolume {
 public:
  static constexpr uint32_t kBlockSize = 512;

  // volumeBytes is what EFI_FILE_SYSTEM_INFO reports as the volume's size.
  FileVolume(std::unique_ptr<VolumeSource> source, std::u16string label, uint64_t volumeBytes);
  FileVolume(const FileVolume&) = delete;
  FileVolume& operator=(const FileVolume&) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol() { return &interface_.protocol; }
  // Called at the start of every call of the volume or its files.
  void setCallObserver(std::function<void()> observer) { callObserver_ = std::move(observer); }
  void enter() const {
    if (callObserver_) callObserver_();
  }

  // OpenVolume: EFI_INVALID_PARAMETER for NULL.
  EFI_STATUS openVolume(EFI_FILE_PROTOCOL** root);
  // A new handle on the entry `components` names (case-insensitive), for
  // VolumeFile::open: EFI_NOT_FOUND, EFI_DEVICE_ERROR when it cannot be read.
  EFI_STATUS openPath(const std::vector<std::u16string>& components, EFI_FILE_PROTOCOL** handle);

  const std::u16string& label() const { return label_; }
  uint64_t volumeBytes() const { return volumeBytes_; }
  size_t openFileCount() const;

  static FileVolume* of(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol);

 private:
  struct Interface {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol;
    FileVolume* owner;
  };

  Interface interface_{};
  std::unique_ptr<VolumeSource> source_;
  std::u16string label_;
  uint64_t volumeBytes_;
  std::vector<std::unique_ptr<VolumeFile>> files_;  // closed ones included, see VolumeFile.h
  std::function<void()> callObserver_;
};

}  // namespace qx::host
