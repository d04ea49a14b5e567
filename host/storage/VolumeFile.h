#pragma once
// One open file or directory of a read-only volume: the EFI_FILE_PROTOCOL a
// caller gets from OpenVolume or Open. A file's contents are read when it is
// opened; a directory lists its entries as they were then.
//
// Closed handles stay allocated (and refuse every call) until the volume
// goes, so a handle used after Close never reaches freed memory.

#include <functional>
#include <string>
#include <vector>

#include <uefi/Protocol/SimpleFileSystem.h>

#include "host/storage/VolumeSource.h"

namespace qx::host {

class FileVolume;

class VolumeFile {
 public:
  VolumeFile(FileVolume& volume, VolumeSource::Path path, VolumeEntry entry, std::vector<uint8_t> contents,
             std::vector<VolumeEntry> listing);
  VolumeFile(const VolumeFile&) = delete;
  VolumeFile& operator=(const VolumeFile&) = delete;

  EFI_FILE_PROTOCOL* protocol() { return &interface_.protocol; }
  bool isOpen() const { return open_; }

  // Open: EFI_INVALID_PARAMETER for NULL arguments, an open mode other than
  // read, read-write or read-write-create, or a name with ".." or characters
  // FAT forbids; EFI_WRITE_PROTECTED for a write mode; EFI_NOT_FOUND;
  // EFI_DEVICE_ERROR when the file cannot be read. A name starting with "\"
  // starts at the root, others at this directory (a file's own directory).
  EFI_STATUS open(EFI_FILE_PROTOCOL** newHandle, const CHAR16* name, UINT64 mode);
  EFI_STATUS close();
  // Delete: closes the handle and returns EFI_WARN_DELETE_FAILURE.
  EFI_STATUS remove();
  // Read: a file's bytes from the position (EFI_DEVICE_ERROR past its end);
  // a directory's next EFI_FILE_INFO (EFI_BUFFER_TOO_SMALL with the size
  // needed, size 0 after the last). EFI_INVALID_PARAMETER for NULL.
  EFI_STATUS read(UINTN* size, VOID* buffer);
  // Write: EFI_WRITE_PROTECTED for a file, EFI_UNSUPPORTED for a directory.
  EFI_STATUS write(UINTN* size);
  // GetPosition: EFI_UNSUPPORTED for a directory.
  EFI_STATUS getPosition(UINT64* position) const;
  // SetPosition: any position of a file (all ones: its end); a directory
  // only 0, which restarts its listing (EFI_UNSUPPORTED otherwise).
  EFI_STATUS setPosition(UINT64 position);
  // GetInfo: EFI_FILE_INFO, EFI_FILE_SYSTEM_INFO, EFI_FILE_SYSTEM_VOLUME_LABEL;
  // EFI_UNSUPPORTED for another type, EFI_BUFFER_TOO_SMALL with the size
  // needed, EFI_INVALID_PARAMETER for NULL.
  EFI_STATUS getInfo(const EFI_GUID* type, UINTN* size, VOID* buffer) const;

  // The handle behind an interface; nullptr for NULL or a closed handle.
  static VolumeFile* of(EFI_FILE_PROTOCOL* protocol);
  FileVolume& volume() { return volume_; }

  // EFI_FILE_INFO of an entry: the fixed part, then the name with its NUL.
  static std::vector<uint8_t> fileInfo(const VolumeEntry& entry);

 private:
  struct Interface {
    EFI_FILE_PROTOCOL protocol;
    VolumeFile* owner;
  };

  Interface interface_{};
  FileVolume& volume_;
  VolumeSource::Path path_;
  VolumeEntry entry_;
  std::vector<uint8_t> contents_;
  std::vector<VolumeEntry> listing_;
  uint64_t position_ = 0;  // a file's byte offset, a directory's next entry
  bool open_ = true;
};

}  // namespace qx::host
