#include "host/common/HostFile.h"

#include <fstream>

namespace qx::host {

std::optional<std::vector<uint8_t>> readHostFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // One read for the whole file, and one more byte asked for: a file that
  // grew since its size was taken is not taken short.
  if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)) || file.peek() != EOF) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace qx::host
