#pragma once
// Boot devices for tests of booting, installed straight into the current
// firmware's handle database: a read-only in-memory file system and a
// load-file device, each on a handle with its device path. They count what
// the driver asks of them.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <uefi/Uefi.h>

#include "tests/support/DevicePathBytes.h"

namespace qx::test {

// A volume holding files by their full path ("\EFI\BOOT\BOOTX64.EFI",
// compared without regard to case); directories on the way exist implicitly.
class MemoryFileSystem {
 public:
  MemoryFileSystem(Bytes devicePath, std::map<std::u16string, Bytes> files);
  ~MemoryFileSystem();

  EFI_HANDLE handle() const { return handle_; }
  // Files still open (the root included); 0 once the driver closed all.
  int openFiles() const { return openFiles_; }

  struct File;
  // The volume whose protocol This is.
  static MemoryFileSystem* of(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This) {
    return reinterpret_cast<MemoryFileSystem*>(This);
  }

 private:
  friend struct File;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL protocol_{};  // first, so This finds the volume
  Bytes devicePath_;
  std::map<std::u16string, Bytes> files_;  // by upper-case path
  EFI_HANDLE handle_ = nullptr;
  int openFiles_ = 0;
};

// A device that hands out one file through EFI_LOAD_FILE_PROTOCOL.
class LoadFileDevice {
 public:
  LoadFileDevice(Bytes devicePath, Bytes file);
  ~LoadFileDevice();

  EFI_HANDLE handle() const { return handle_; }
  int calls() const { return calls_; }
  // BootPolicy of the last call.
  BOOLEAN lastBootPolicy() const { return lastBootPolicy_; }

 private:
  static EFI_STATUS EFIAPI loadFile(EFI_LOAD_FILE_PROTOCOL* This, EFI_DEVICE_PATH_PROTOCOL* FilePath,
                                    BOOLEAN BootPolicy, UINTN* BufferSize, VOID* Buffer);

  EFI_LOAD_FILE_PROTOCOL protocol_{};  // first, so This finds the device
  Bytes devicePath_;
  Bytes file_;
  EFI_HANDLE handle_ = nullptr;
  int calls_ = 0;
  BOOLEAN lastBootPolicy_ = FALSE;
};

// A vendor hardware node whose one payload byte tells test devices apart.
Bytes testDeviceNode(uint8_t id);

}  // namespace qx::test
