#pragma once
// What is in a drive: the bytes of an image file (read-only; the file is
// never written) or a blank disk of a given size that reads as zeros.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

class DiskMedia {
 public:
  virtual ~DiskMedia() = default;
  virtual uint64_t bytes() const = 0;
  // EFI_DEVICE_ERROR for a range past the end or a failed read of the file.
  virtual EFI_STATUS read(uint64_t offset, std::span<uint8_t> buffer) const = 0;
};

// Throws std::runtime_error naming the file when it cannot be opened.
std::shared_ptr<DiskMedia> openImageMedia(const std::filesystem::path& file);
std::shared_ptr<DiskMedia> blankMedia(uint64_t bytes);

struct DeviceNode;

// The media a disk entry of the description names: its "image" (relative to
// baseDirectory), else a blank disk of "size_mb" (64); nullptr for
// "media": "absent". Throws DescriptionError at ".image" for an image that
// cannot be opened (also when the media is absent: the entry is wrong).
std::shared_ptr<DiskMedia> describedMedia(const DeviceNode& node, const std::filesystem::path& baseDirectory);
// Bytes held in memory (tests, small images built by the host).
std::shared_ptr<DiskMedia> memoryMedia(std::vector<uint8_t> bytes);

}  // namespace qx::host
