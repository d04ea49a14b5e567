#pragma once
// The platform's optional services around bootable devices, as parts of the
// machine description: a boot-device filter ("boot-device-filter" entry,
// "deny": device-path prefixes), a volume-label filter ("volume-label-filter"
// entry, "exclude": labels), and, through the Platform Boot Services Driver,
// a device's "boot_description" and "excluded_file_system" keys turned into
// the protocols the driver looks for on its handles.

#include <memory>
#include <string>
#include <vector>

#include <qx/BootDeviceServices.h>
#include <qx/BootMediaFilters.h>

#include "host/core/HandleDatabase.h"
#include "host/devices/DeviceNode.h"
#include "host/devices/HostDriver.h"

namespace qx::host {

// Whether a type is a service entry rather than a device.
bool isBootServiceEntryType(const std::string& type);

// The two filters. Their members take no This pointer, so the one installed
// last answers; it stops answering (allowing, excluding nothing) once destroyed.
class BootDeviceFilters {
 public:
  BootDeviceFilters() = default;
  ~BootDeviceFilters();
  BootDeviceFilters(const BootDeviceFilters&) = delete;
  BootDeviceFilters& operator=(const BootDeviceFilters&) = delete;

  // Reads a service entry. Throws DescriptionError for a wrong one.
  void add(const DeviceNode& entry);
  // Installs each filter that an entry asked for on a handle of its own.
  void install(HandleDatabase& handles);

 private:
  static EFI_STATUS EFIAPI isAllowed(EFI_DEVICE_PATH_PROTOCOL* devicePath, BOOLEAN* allowed);
  static BOOLEAN EFIAPI isExcluded(const CHAR16* label);

  bool hasDeviceFilter_ = false;
  bool hasLabelFilter_ = false;
  std::vector<DevicePathBytes> denied_;
  std::vector<std::u16string> excludedLabels_;  // upper case
  BOOT_DEVICE_FILTER_PROTOCOL deviceFilter_{};
  VOLUME_LABEL_FILTER_PROTOCOL labelFilter_{};
};

// Puts BootDescriptionProtocol (the entry's "boot_description" as UCS-2) on
// the handle of a device that has the key, and ExcludedFileSystemProtocol on
// every file system at or below a device with "excluded_file_system": true,
// as the handles appear. It holds nothing open, so it is never stopped.
class PlatformBootServicesDriver final : public HostDriver {
 public:
  // Collects the devices with either key below `roots`.
  explicit PlatformBootServicesDriver(const std::vector<std::unique_ptr<DeviceNode>>& roots);

  EFI_STATUS supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL* remaining) override;
  EFI_STATUS stop(EFI_HANDLE controller, std::span<const EFI_HANDLE> children) override;

 private:
  struct Described {
    const DeviceNode* device;
    std::u16string text;  // with its NUL, the interface handed out
  };
  void collect(const DeviceNode& device);
  Described* descriptionFor(EFI_HANDLE controller);
  bool wantsExclusion(EFI_HANDLE controller);

  std::vector<std::unique_ptr<Described>> described_;
  std::vector<const DeviceNode*> excluding_;
};

}  // namespace qx::host
