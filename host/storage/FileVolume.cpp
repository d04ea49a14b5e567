/*
 * Serves EFI's OpenVolume and every later open from a VolumeSource. A firmware call enters
 * openVolumeThunk, which gets the C++ object back from the protocol pointer, runs the observer and
 * ends in openPath with no components, meaning the root. openPath resolves the entry, loads its
 * bytes or listing at once and hands them to a new VolumeFile.
 */
#include "host/storage/FileVolume.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>

namespace qx::host {

namespace {

EFI_STATUS EFIAPI openVolumeThunk(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* self, EFI_FILE_PROTOCOL** root) {
  FileVolume* volume = FileVolume::of(self);
  if (volume == nullptr) return EFI_INVALID_PARAMETER;
  volume->enter();
  return volume->openVolume(root);
}

}  // namespace

FileVolume::FileVolume(std::unique_ptr<VolumeSource> source, std::u16string label, uint64_t volumeBytes)
    : source_(std::move(source)), label_(std::move(label)), volumeBytes_(volumeBytes) {
  // of() casts a protocol pointer to the Interface around it, which holds only while protocol sits
  // at offset 0.
  static_assert(std::is_standard_layout_v<Interface> && offsetof(Interface, protocol) == 0);
  interface_.owner = this;
  interface_.protocol.Revision = EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_REVISION;
  interface_.protocol.OpenVolume = openVolumeThunk;
}

FileVolume* FileVolume::of(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* protocol) {
  return protocol == nullptr ? nullptr : reinterpret_cast<Interface*>(protocol)->owner;
}

EFI_STATUS FileVolume::openVolume(EFI_FILE_PROTOCOL** root) {
  if (root == nullptr) return EFI_INVALID_PARAMETER;
  return openPath({}, root);
}

EFI_STATUS FileVolume::openPath(const std::vector<std::u16string>& components, EFI_FILE_PROTOCOL** handle) {
  auto resolved = source_->resolve(components);
  if (!resolved) return EFI_NOT_FOUND;
  auto& [path, entry] = *resolved;
  std::vector<uint8_t> contents;
  std::vector<VolumeEntry> listing;
  if (entry.directory) {
    listing = source_->list(path);
  } else {
    std::optional<std::vector<uint8_t>> bytes = source_->read(path);
    if (!bytes) return EFI_DEVICE_ERROR;
    contents = std::move(*bytes);
  }
  // The volume owns each file through a unique_ptr, so handles already given out stay valid when
  // the vector grows.
  files_.push_back(
      std::make_unique<VolumeFile>(*this, std::move(path), std::move(entry), std::move(contents), std::move(listing)));
  *handle = files_.back()->protocol();
  return EFI_SUCCESS;
}

size_t FileVolume::openFileCount() const {
  return static_cast<size_t>(
      std::count_if(files_.begin(), files_.end(), [](const auto& file) { return file->isOpen(); }));
}

}  // namespace qx::host
