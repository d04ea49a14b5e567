#pragma once
// The driver as a loadable module, mapped afresh for each power-on so that no
// driver global outlives a reset.

#include <string>

#include <uefi/SystemTable.h>

namespace qx::host {

class DriverModule {
 public:
  using EntryPoint = EFI_STATUS(EFIAPI*)(EFI_HANDLE ImageHandle, EFI_SYSTEM_TABLE* SystemTable);

  // $QXBDS_DRIVER when set, else the module built with this host.
  static std::string defaultPath();

  // Maps a private copy of the module (RTLD_NOW | RTLD_LOCAL) and resolves
  // BdsDriverEntryPoint. Throws std::runtime_error naming the path and the
  // loader's reason when either fails.
  explicit DriverModule(std::string path);
  ~DriverModule();
  DriverModule(const DriverModule&) = delete;
  DriverModule& operator=(const DriverModule&) = delete;

  EntryPoint entryPoint() const { return entryPoint_; }
  const std::string& path() const { return path_; }

  // Unmaps the module and confirms that it is really gone, so that the next
  // power-on starts from pristine driver globals. Throws std::runtime_error
  // when the module stays mapped.
  void unload();

 private:
  std::string path_;
  void* handle_ = nullptr;
  EntryPoint entryPoint_ = nullptr;
};

}  // namespace qx::host
