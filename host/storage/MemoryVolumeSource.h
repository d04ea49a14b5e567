#pragma once
// A volume's files held in memory, as a machine description lists them
// ("\EFI\BOOT\BOOTX64.EFI" -> bytes). Directories are those the paths name.

#include <map>

#include "host/storage/VolumeSource.h"

namespace qx::host {

class MemoryVolumeSource final : public VolumeSource {
 public:
  // The time every entry carries.
  explicit MemoryVolumeSource(EFI_TIME modified = {});

  // Adds a file. Throws std::invalid_argument for a path that is no volume
  // path (VolumePath.h), names no file, or runs through a file; a file of
  // the same name (in any case) is replaced.
  void addFile(std::u16string_view path, std::vector<uint8_t> contents);

  std::optional<std::pair<Path, VolumeEntry>> resolve(const std::vector<std::u16string>& components) const override;
  std::vector<VolumeEntry> list(const Path& directory) const override;
  std::optional<std::vector<uint8_t>> read(const Path& file) const override;
  uint64_t totalBytes() const override;

 private:
  struct Node {
    std::u16string name;
    bool directory = true;
    std::vector<uint8_t> contents;
    std::map<std::u16string, Node> children;  // by name as given
  };
  // The node a path names, its names as stored added to `spelling` when given.
  const Node* find(const std::vector<std::u16string>& path, Path* spelling = nullptr) const;
  static const Node* child(const Node& directory, std::u16string_view name);

  Node root_;
  EFI_TIME modified_;
};

}  // namespace qx::host
