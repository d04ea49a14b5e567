/*
 * Turns filter entries and two device keys of the machine description into protocols on handles.
 * BootDeviceFilters gathers its lists in add and publishes them in install, which must come
 * afterwards because it reads the flags add sets; its static callbacks then reach the lists
 * through one file-wide pointer. PlatformBootServicesDriver collects the nodes with either key
 * when it is constructed. Its supported and start ask the same two lookups what a controller still
 * lacks, so a handle that has been served is no longer claimed.
 */
#include "host/devices/services/BootDeviceServices.h"

#include <uefi/Protocol/SimpleFileSystem.h>

#include "host/common/Ucs2Text.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

// The filters answering now (their members have no This pointer).
BootDeviceFilters* gActiveFilters = nullptr;

// The marker's interface: only its presence matters.
uint8_t gExcludedMarker;

// Folds only a to z; other letters, accented ones for example, stay as written and must match
// exactly.
std::u16string upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  return text;
}

// The text is dereferenced right after the check, so this relies on fail not returning.
std::u16string ucs2Of(const DescriptionNode& node) {
  auto text = fromUtf8(node.asString());
  if (!text) node.fail("not UTF-8 text");
  return *text;
}

}  // namespace

bool isBootServiceEntryType(const std::string& type) {
  return type == "boot-device-filter" || type == "volume-label-filter";
}

BootDeviceFilters::~BootDeviceFilters() {
  // Another instance may have been installed since; it must go on answering, so the pointer is
  // cleared only if it is still this one.
  if (gActiveFilters == this) gActiveFilters = nullptr;
}

void BootDeviceFilters::add(const DeviceNode& device) {
  const DescriptionNode entry(device.spec, device.where);
  if (device.parent != nullptr) entry.fail("a platform service is a top-level entry");
  if (device.type == "boot-device-filter") {
    // Set even when "deny" is missing: the filter is then installed with an empty list and allows
    // every path.
    hasDeviceFilter_ = true;
    if (auto deny = entry.find("deny")) {
      for (const DescriptionNode& item : deny->items()) {
        try {
          denied_.push_back(devicePathFromText(item.asString()));
        } catch (const std::exception& error) {
          // Rethrows the parser's error through the item, so that the message points at the faulty
          // entry of the list.
          item.fail(std::string("not a device path: ") + error.what());
        }
      }
    }
  } else {
    // Any type other than "boot-device-filter" lands here, so callers are expected to have
    // screened it with isBootServiceEntryType.
    hasLabelFilter_ = true;
    if (auto exclude = entry.find("exclude")) {
      for (const DescriptionNode& item : exclude->items()) excludedLabels_.push_back(upper(ucs2Of(item)));
    }
  }
}

void BootDeviceFilters::install(HandleDatabase& handles) {
  deviceFilter_.IsAllowed = isAllowed;
  labelFilter_.IsExcluded = isExcluded;
  // An instance without entries installs nothing and must not displace one that is already
  // answering.
  if (hasDeviceFilter_ || hasLabelFilter_) gActiveFilters = this;
  EFI_HANDLE handle = nullptr;
  if (hasDeviceFilter_) handles.installProtocol(&handle, BootDeviceFilterProtocolGuid, &deviceFilter_);
  // A null handle asks for a new one. Without this reset the label filter would join the device
  // filter's handle.
  handle = nullptr;
  if (hasLabelFilter_) handles.installProtocol(&handle, VolumeLabelFilterProtocolGuid, &labelFilter_);
}

EFI_STATUS EFIAPI BootDeviceFilters::isAllowed(EFI_DEVICE_PATH_PROTOCOL* devicePath, BOOLEAN* allowed) {
  if (devicePath == nullptr || allowed == nullptr) return EFI_INVALID_PARAMETER;
  // The path comes from the caller, so the copy is bounded; if it fails, *allowed is left
  // untouched.
  auto path = copyDevicePath(devicePath, HandleDatabase::kMaxDevicePathBytes);
  if (!path) return EFI_INVALID_PARAMETER;
  *allowed = TRUE;
  if (gActiveFilters == nullptr) return EFI_SUCCESS;
  // Matching by prefix means that denying a disk also denies its partitions and the files on them.
  for (const DevicePathBytes& prefix : gActiveFilters->denied_) {
    if (devicePathStartsWith(*path, prefix)) *allowed = FALSE;
  }
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI BootDeviceFilters::isExcluded(const CHAR16* label) {
  // Labels are FAT's, which compare without case.
  auto text = boundedString(label, 256);
  // The result has no room for an error, so a label that yields no text counts as not excluded.
  if (!text || gActiveFilters == nullptr) return FALSE;
  const std::u16string wanted = upper(std::u16string(*text));
  for (const std::u16string& excluded : gActiveFilters->excludedLabels_) {
    if (excluded == wanted) return TRUE;
  }
  return FALSE;
}

PlatformBootServicesDriver::PlatformBootServicesDriver(const std::vector<std::unique_ptr<DeviceNode>>& roots)
    : HostDriver("Platform Boot Services Driver", 0x01) {
  for (const auto& root : roots) collect(*root);
  // Without a file system to exclude, only a described device can be taken.
  if (excluding_.empty()) setControllerProtocol(&kDeviceNodeProtocolGuid);
}

// Walks the whole subtree and keeps raw pointers to its nodes, so the description tree must
// outlive the driver.
void PlatformBootServicesDriver::collect(const DeviceNode& device) {
  const DescriptionNode entry(device.spec, device.where);
  if (auto text = entry.find("boot_description")) {
    // Allocated singly because start hands out a pointer into text. Short strings may live inside
    // the string object, so moving them when the vector grows would leave that pointer dangling.
    described_.push_back(std::make_unique<Described>(Described{&device, ucs2Of(*text)}));
  }
  if (auto excluded = entry.find("excluded_file_system"); excluded && excluded->asBool()) {
    excluding_.push_back(&device);
  }
  for (const auto& child : device.children) collect(*child);
}

PlatformBootServicesDriver::Described* PlatformBootServicesDriver::descriptionFor(EFI_HANDLE controller) {
  // Once the protocol is on the handle there is nothing left to do; this keeps a repeated connect
  // from installing it again.
  if (handles().hasProtocol(controller, BootDescriptionProtocolGuid)) return nullptr;
  const auto* node = static_cast<const DeviceNode*>(handles().find(controller, kDeviceNodeProtocolGuid));
  for (auto& described : described_) {
    if (node != nullptr && described->device == node) return described.get();
  }
  return nullptr;
}

bool PlatformBootServicesDriver::wantsExclusion(EFI_HANDLE controller) {
  if (!handles().hasProtocol(controller, gEfiSimpleFileSystemProtocolGuid) ||
      handles().hasProtocol(controller, ExcludedFileSystemProtocolGuid)) {
    return false;
  }
  auto* raw = static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(handles().find(controller, gEfiDevicePathProtocolGuid));
  auto path = raw != nullptr ? copyDevicePath(raw, HandleDatabase::kMaxDevicePathBytes) : std::nullopt;
  if (!path) return false;
  // Devices without a handle are skipped. For the others a prefix match also covers file systems
  // further down, such as one on a partition of an excluded disk.
  for (const DeviceNode* device : excluding_) {
    if (device->handle != nullptr && devicePathStartsWith(*path, device->path)) return true;
  }
  return false;
}

EFI_STATUS PlatformBootServicesDriver::supported(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  return descriptionFor(controller) != nullptr || wantsExclusion(controller) ? EFI_SUCCESS : EFI_UNSUPPORTED;
}

// One controller can need both protocols, so both lookups run independently; EFI_UNSUPPORTED
// remains only if neither applies.
EFI_STATUS PlatformBootServicesDriver::start(EFI_HANDLE controller, EFI_DEVICE_PATH_PROTOCOL*) {
  EFI_STATUS status = EFI_UNSUPPORTED;
  if (Described* described = descriptionFor(controller)) {
    status = handles().installProtocol(&controller, BootDescriptionProtocolGuid,
                                       const_cast<char16_t*>(described->text.c_str()));
  }
  if (wantsExclusion(controller)) {
    status = handles().installProtocol(&controller, ExcludedFileSystemProtocolGuid, &gExcludedMarker);
  }
  return status;
}

EFI_STATUS PlatformBootServicesDriver::stop(EFI_HANDLE, std::span<const EFI_HANDLE>) { return EFI_SUCCESS; }

}  // namespace qx::host
