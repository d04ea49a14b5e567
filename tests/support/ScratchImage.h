#pragma once
// Disk and volume images for tests, made with the standard tools (sgdisk,
// sfdisk, mkfs.fat, mtools) in a temporary file that goes away with the object.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "host/partition/DiskReader.h"

namespace qx::test {

class ScratchImage {
 public:
  // A zero-filled image of `bytes` bytes.
  explicit ScratchImage(uint64_t bytes);
  ~ScratchImage();
  ScratchImage(const ScratchImage&) = delete;
  ScratchImage& operator=(const ScratchImage&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Runs a shell command with every "{}" replaced by the image's path; false
  // (with the command's output in lastOutput()) when it fails.
  bool run(const std::string& command);
  const std::string& lastOutput() const { return output_; }

  // mkfs.fat with the given options on the whole image.
  bool format(const std::string& options);
  // A file with this content at `path` ("::/EFI/BOOT/BOOTX64.EFI"); the
  // folders on the way are made.
  bool addFile(const std::string& path, const std::vector<uint8_t>& content);

  std::vector<uint8_t> bytes() const;
  void writeBytes(uint64_t offset, const std::vector<uint8_t>& bytes);

 private:
  std::filesystem::path path_;
  std::string output_;
};

// Reads of a byte buffer; offsets past its end give EFI_DEVICE_ERROR.
qx::host::ReadBytes bufferReader(const std::vector<uint8_t>& bytes);

}  // namespace qx::test
