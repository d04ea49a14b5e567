#pragma once
// What a read-only volume's files come from: a folder of the host or a set
// of files held in memory. A source resolves paths already split into
// components (VolumePath.h), matching each name without regard to case as
// FAT does; it never sees "." or "..".

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

struct VolumeEntry {
  std::u16string name;  // as stored ("" for the root)
  bool directory = false;
  uint64_t size = 0;
  EFI_TIME modified{};
};

class VolumeSource {
 public:
  // A path from the root in the source's own spelling of each name.
  using Path = std::vector<std::u16string>;

  virtual ~VolumeSource() = default;

  // The entry a path names and that path in the source's spelling; nullopt
  // when a component does not exist, a non-final component is a file, or
  // (folders) the path would leave the volume.
  virtual std::optional<std::pair<Path, VolumeEntry>> resolve(const std::vector<std::u16string>& components) const = 0;

  // The entries of a directory, sorted by name; empty for a file.
  virtual std::vector<VolumeEntry> list(const Path& directory) const = 0;

  // The whole contents of a file; nullopt when it cannot be read.
  virtual std::optional<std::vector<uint8_t>> read(const Path& file) const = 0;

  // Bytes all files take, for EFI_FILE_SYSTEM_INFO.
  virtual uint64_t totalBytes() const = 0;
};

}  // namespace qx::host
