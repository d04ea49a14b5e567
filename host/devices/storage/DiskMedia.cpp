/*
 * Supplies the bytes of a virtual disk from an image file, from zeros or from a memory buffer,
 * behind one read interface. Each kind checks the requested range with the same helper before it
 * touches the buffer. The factory functions hide the concrete classes, and describedMedia picks
 * between an image and a blank disk from a description entry. Media are shared pointers, and an
 * image's descriptor is closed with its last owner.
 */
#include "host/devices/storage/DiskMedia.h"

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "host/devices/DeviceNode.h"
#include "host/machine/DescriptionNode.h"

namespace qx::host {
namespace {

// Subtracting after the first test avoids overflow: offset + size would wrap to 1 for offset
// UINT64_MAX and size 2. The order of the tests matters, since total - offset would wrap for an
// offset past the end. An empty range exactly at the end is accepted.
bool inRange(uint64_t offset, size_t size, uint64_t total) { return offset <= total && size <= total - offset; }

// Owns the descriptor it is given and closes it on destruction, so the creator must not close it
// as well.
class ImageMedia final : public DiskMedia {
 public:
  ImageMedia(int fd, uint64_t bytes) : fd_(fd), bytes_(bytes) {}
  ~ImageMedia() override { close(fd_); }
  uint64_t bytes() const override { return bytes_; }
  EFI_STATUS read(uint64_t offset, std::span<uint8_t> buffer) const override {
    if (!inRange(offset, buffer.size(), bytes_)) return EFI_DEVICE_ERROR;
    size_t done = 0;
    // pread may return fewer bytes than asked, so the loop goes on from where it stopped. A return
    // of 0 means the file ends before the size taken at open. On an error the front of the buffer
    // may already be filled. pread takes its own offset, so the descriptor's file position plays
    // no part.
    while (done < buffer.size()) {
      const ssize_t got = pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(offset + done));
      if (got <= 0) return EFI_DEVICE_ERROR;
      done += static_cast<size_t>(got);
    }
    return EFI_SUCCESS;
  }

 private:
  int fd_;
  uint64_t bytes_;
};

class BlankMedia final : public DiskMedia {
 public:
  explicit BlankMedia(uint64_t bytes) : bytes_(bytes) {}
  uint64_t bytes() const override { return bytes_; }
  EFI_STATUS read(uint64_t offset, std::span<uint8_t> buffer) const override {
    if (!inRange(offset, buffer.size(), bytes_)) return EFI_DEVICE_ERROR;
    // An empty span may hold a null pointer, which memset must not be given even for zero bytes.
    if (!buffer.empty()) std::memset(buffer.data(), 0, buffer.size());
    return EFI_SUCCESS;
  }

 private:
  uint64_t bytes_;
};

class MemoryMedia final : public DiskMedia {
 public:
  explicit MemoryMedia(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
  uint64_t bytes() const override { return bytes_.size(); }
  EFI_STATUS read(uint64_t offset, std::span<uint8_t> buffer) const override {
    if (!inRange(offset, buffer.size(), bytes_.size())) return EFI_DEVICE_ERROR;
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes_.data() + offset, buffer.size());
    return EFI_SUCCESS;
  }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace

std::shared_ptr<DiskMedia> openImageMedia(const std::filesystem::path& file) {
  // Without O_NONBLOCK the open of a FIFO would wait for a writer for ever.
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw std::runtime_error("cannot open disk image " + file.string() + ": " + std::strerror(errno));
  struct stat status {};
  // A read-only open also succeeds on a directory or a FIFO, so the type is checked on the open
  // descriptor. Until ImageMedia takes over the descriptor, each failure path has to close it.
  if (fstat(fd, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISBLK(status.st_mode))) {
    close(fd);
    throw std::runtime_error("disk image " + file.string() + " is not a file or a block device");
  }
  // Seeking to the end gives the size of block devices too, for which st_size is no measure.
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size < 0) {
    close(fd);
    throw std::runtime_error("cannot read disk image " + file.string());
  }
  return std::make_shared<ImageMedia>(fd, static_cast<uint64_t>(size));
}

std::shared_ptr<DiskMedia> blankMedia(uint64_t bytes) { return std::make_shared<BlankMedia>(bytes); }

std::shared_ptr<DiskMedia> memoryMedia(std::vector<uint8_t> bytes) {
  return std::make_shared<MemoryMedia>(std::move(bytes));
}

std::shared_ptr<DiskMedia> describedMedia(const DeviceNode& node, const std::filesystem::path& baseDirectory) {
  std::shared_ptr<DiskMedia> media;
  const std::string image = node.text("image");
  if (!image.empty()) {
    try {
      media = openImageMedia(baseDirectory / image);
    } catch (const std::runtime_error& error) {
      throw DescriptionError(node.where + ".image", error.what());
    }
  } else {
    constexpr uint64_t kMiB = 1024 * 1024;
    const uint64_t sizeMb = node.number("size_mb", 64);
    // The limit is 17592186044415 MiB; one more would make the product below wrap to 0. The
    // default of 64 gives 67108864 bytes.
    if (sizeMb > UINT64_MAX / kMiB) {
      throw DescriptionError(node.where + ".size_mb", "at most " + std::to_string(UINT64_MAX / kMiB) + " MiB");
    }
    media = blankMedia(sizeMb * kMiB);
  }
  // Dropping the pointer here closes an image that was opened only to check it.
  if (node.text("media") == "absent") media = nullptr;
  return media;
}

}  // namespace qx::host
