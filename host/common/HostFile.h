#pragma once
// Reading a whole host file that a machine description names (a logo, an
// option ROM): bounded in size, so a wrong path cannot make the machine
// swallow a disk.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qx::host {

// The file's bytes, or nullopt when it cannot be read or holds more than
// maxBytes.
std::optional<std::vector<uint8_t>> readHostFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

}  // namespace qx::host
