#pragma once
// A FAT volume as the source of a read-only file volume, so that the
// EFI_SIMPLE_FILE_SYSTEM_PROTOCOL and EFI_FILE_PROTOCOL of host/storage serve
// its files. Directories list in their on-disk order, as a FAT driver reads
// them; a damaged chain or directory makes the entry unreadable.

#include <memory>

#include "host/fat/FatVolume.h"
#include "host/storage/VolumeSource.h"

namespace qx::host {

class FatVolumeSource final : public VolumeSource {
 public:
  explicit FatVolumeSource(std::unique_ptr<FatVolume> volume) : volume_(std::move(volume)) {}

  std::optional<std::pair<Path, VolumeEntry>> resolve(const std::vector<std::u16string>& components) const override;
  std::vector<VolumeEntry> list(const Path& directory) const override;
  std::optional<std::vector<uint8_t>> read(const Path& file) const override;
  uint64_t totalBytes() const override;

 private:
  std::optional<FatEntry> entryOf(const std::vector<std::u16string>& components, Path* spelling) const;

  std::unique_ptr<FatVolume> volume_;
};

}  // namespace qx::host
