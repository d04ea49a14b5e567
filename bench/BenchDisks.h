#pragma once
// GPT disk images with an EFI system partition for the benchmarks, made
// once per run with the standard tools and shared by every benchmark that
// needs disks: disk i holds the partition numberedPartitionGuid(i).

#include <filesystem>
#include <string>
#include <vector>

namespace qx::bench {

// The images of disks 0..count-1, made on first use. Empty, with the
// failing tool's output in *error, when an image cannot be made.
std::vector<std::filesystem::path> benchDisks(size_t count, std::string* error);

}  // namespace qx::bench
