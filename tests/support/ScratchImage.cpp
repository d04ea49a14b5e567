/*
 * Keeps a disk image in a temporary file and lets command line tools work on it by path. The
 * constructor makes the file at its full size; run() puts its path into a shell command and
 * collects what that prints, and format() and addFile() are built on run(). bytes() and
 * writeBytes() open the same file directly, so they see what the tools left there.
 */
#include "tests/support/ScratchImage.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace qx::test {

ScratchImage::ScratchImage(uint64_t bytes) {
  std::string pattern = (std::filesystem::temp_directory_path() / "qxbds-image-XXXXXX").string();
  // mkstemp fills in the X's in place, so pattern holds the real file name from here on.
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) output_ = "ftruncate failed";
    close(fd);
  }
  path_ = pattern;
}

ScratchImage::~ScratchImage() {
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

bool ScratchImage::run(const std::string& command) {
  std::string expanded;
  for (size_t i = 0; i < command.size(); ++i) {
    // At the last character compare() sees one character only, so a lone "{" at the end is copied
    // as it is.
    if (command.compare(i, 2, "{}") == 0) {
      expanded += "'" + path_.string() + "'";
      ++i;
    } else {
      expanded += command[i];
    }
  }
  // The partitioning tools live in sbin, which a test's PATH may lack.
  const std::string line = "PATH=\"$PATH:/usr/sbin:/sbin\" MTOOLS_SKIP_CHECK=1 " + expanded + " 2>&1";
  output_.clear();
  FILE* pipe = popen(line.c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[256];
  while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output_.append(chunk, n);
  return pclose(pipe) == 0;
}

bool ScratchImage::format(const std::string& options) { return run("mkfs.fat " + options + " {} >/dev/null"); }

bool ScratchImage::addFile(const std::string& path, const std::vector<uint8_t>& content) {
  // Make the folders on the way; mmd fails for one that exists, which is fine.
  for (size_t slash = path.find('/', 3); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    // "::/EFI/BOOT/BOOTX64.EFI" gives "::/EFI", then "::/EFI/BOOT": the search starts behind the
    // "::/".
    run("mmd -i {} '" + path.substr(0, slash) + "' >/dev/null 2>&1");
  }
  const std::filesystem::path local = path_.string() + ".file";
  {
    // The inner block closes the stream, so the content is on disk before mcopy reads it.
    std::ofstream out(local, std::ios::binary);
    out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  }
  const bool ok = run("mcopy -o -i {} '" + local.string() + "' '" + path + "'");
  std::error_code ignored;
  std::filesystem::remove(local, ignored);
  return ok;
}

std::vector<uint8_t> ScratchImage::bytes() const {
  std::ifstream in(path_, std::ios::binary);
  std::vector<uint8_t> bytes(std::filesystem::file_size(path_));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void ScratchImage::writeBytes(uint64_t offset, const std::vector<uint8_t>& bytes) {
  // Opening with in as well as out keeps the existing content; out alone would empty the image.
  std::fstream out(path_, std::ios::binary | std::ios::in | std::ios::out);
  out.seekp(static_cast<std::streamoff>(offset));
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

qx::host::ReadBytes bufferReader(const std::vector<uint8_t>& bytes) {
  // The buffer is captured by reference and must outlive the reader.
  return [&bytes](uint64_t offset, std::span<uint8_t> buffer) -> EFI_STATUS {
    // Subtracting avoids an overflow of offset + size: of 10 bytes, 3 at offset 8 fail because 3 >
    // 2.
    if (offset > bytes.size() || buffer.size() > bytes.size() - offset) return EFI_DEVICE_ERROR;
    if (!buffer.empty()) std::memcpy(buffer.data(), bytes.data() + offset, buffer.size());
    return EFI_SUCCESS;
  };
}

}  // namespace qx::test
