/*
 * Grows one process-wide list of disk images on demand and returns the paths of its first entries.
 */
#include "bench/BenchDisks.h"

#include <memory>

#include "tests/scenario/DiskMachine.h"

namespace qx::bench {

std::vector<std::filesystem::path> benchDisks(size_t count, std::string* error) {
  static std::vector<std::unique_ptr<test::EspDisk>> disks;
  while (disks.size() < count) {
    // The list's size numbers the new disk: after a call for 1, a call for 10 makes only 1 to 9.
    auto disk = std::make_unique<test::EspDisk>(test::numberedPartitionGuid(static_cast<unsigned>(disks.size())));
    if (!disk->ok()) {
      if (error != nullptr) *error = "cannot make a disk image: " + disk->error();
      return {};
    }
    disks.push_back(std::move(disk));
  }
  std::vector<std::filesystem::path> paths;
  for (size_t i = 0; i < count; ++i) paths.push_back(disks[i]->path());
  return paths;
}

}  // namespace qx::bench
