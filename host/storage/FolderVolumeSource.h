#pragma once
// A volume's files taken from a folder of the host, read-only. Only regular
// files and directories are seen; a symbolic link counts only when it leads
// to one inside the folder, so no path leaves it.

#include <filesystem>

#include "host/storage/VolumeSource.h"

namespace qx::host {

class FolderVolumeSource final : public VolumeSource {
 public:
  // The largest file the volume hands out; larger ones cannot be read.
  static constexpr uint64_t kMaxFileBytes = 1ull << 30;

  // Throws std::runtime_error when `folder` is not a directory.
  explicit FolderVolumeSource(const std::filesystem::path& folder);

  std::optional<std::pair<Path, VolumeEntry>> resolve(const std::vector<std::u16string>& components) const override;
  std::vector<VolumeEntry> list(const Path& directory) const override;
  std::optional<std::vector<uint8_t>> read(const Path& file) const override;
  uint64_t totalBytes() const override;

 private:
  struct Child {
    VolumeEntry entry;
    std::filesystem::path hostPath;
  };
  // The entries of a host directory the volume shows, sorted by name.
  std::vector<Child> children(const std::filesystem::path& directory) const;
  std::optional<Child> describe(const std::filesystem::directory_entry& entry) const;
  struct Located {
    Path path;
    VolumeEntry entry;
    std::filesystem::path hostPath;
  };
  // Walks the components from the root, checking each step.
  std::optional<Located> locate(const std::vector<std::u16string>& components) const;
  bool isInside(const std::filesystem::path& canonical) const;

  std::filesystem::path root_;  // canonical
};

}  // namespace qx::host
