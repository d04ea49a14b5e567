#pragma once
// The handles' device paths by the bytes of their first instance, for
// LocateDevicePath: the handles whose path is a node-for-node prefix of a
// given path are found with one hash lookup per node of that path, instead of
// a comparison with every handle's path, so that connecting and enumerating N
// devices (each asking for the controller on its path) costs N steps, not N
// squared.
//
// The index holds what the paths were when they were installed: a path is
// changed by reinstalling its protocol, as the UEFI rules ask of its owner.

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <uefi/Uefi.h>

namespace qx::host {

class DevicePathIndex {
 public:
  // Indexes the path installed on handle (replacing what was indexed for it);
  // a path whose first instance is malformed is left out, as no prefix
  // search could match it.
  void add(EFI_HANDLE handle, const void* path, size_t maxSize);
  void remove(EFI_HANDLE handle);

  // The sizes of source's prefixes that some indexed first instance has, the
  // longest first, each with the handles indexed under it (install order).
  // Only as many bytes of source are read as the indexed paths' nodes have,
  // so a malformed source cannot lead the walk astray.
  struct Prefix {
    size_t size;
    const std::vector<EFI_HANDLE>* handles;
  };
  std::vector<Prefix> prefixesOf(const uint8_t* source) const;

 private:
  // A run of bytes by its hash and size.
  struct Run {
    uint64_t hash;
    size_t size;
    bool operator==(const Run&) const = default;
  };
  // A node of `length` bytes after the run: some indexed path goes on so.
  struct Step {
    Run before;
    size_t length;
    bool operator==(const Step&) const = default;
  };
  struct RunHash {
    size_t operator()(const Run& run) const { return run.hash ^ (run.size * 0x9E3779B97F4A7C15ull); }
  };
  struct StepHash {
    size_t operator()(const Step& step) const { return RunHash{}(step.before) ^ (step.length << 17); }
  };
  struct Indexed {
    Run key;
    std::vector<Step> steps;
  };

  std::unordered_map<Run, std::vector<EFI_HANDLE>, RunHash> byKey_;
  std::unordered_map<Step, size_t, StepHash> steps_;  // how many indexed paths take each step
  std::unordered_map<Run, size_t, RunHash> goOn_;     // how many indexed paths go on after each run
  std::unordered_map<EFI_HANDLE, Indexed> byHandle_;
};

}  // namespace qx::host
