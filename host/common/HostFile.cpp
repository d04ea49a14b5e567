#include "host/common/HostFile.h"

#include <fstream>
#include <iterator>

namespace qx::host {

std::optional<std::vector<uint8_t>> readHostFile(const std::filesystem::path& path, std::uintmax_t maxBytes) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > maxBytes) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open() || bytes.size() != size) return std::nullopt;
  return bytes;
}

}  // namespace qx::host
