#pragma once
// The machine's memory-mapped register windows: the TPM's locality-0 block at
// 0xFED40000 as the description's hardware names it, plus any window host
// code maps. Reads of an address nothing answers give all ones, as on the bus.

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace qx::host {

class MmioSpace {
 public:
  static constexpr uint64_t kTpmBase = 0xFED40000;
  static constexpr uint64_t kTpmBlockSize = 0x1000;

  // Reads `bytes` (1, 2, 4 or 8) at an offset into the window, little-endian.
  using Reader = std::function<uint64_t(uint64_t offset, unsigned bytes)>;

  // Maps a window; a later window hides an earlier one where they overlap.
  void map(uint64_t base, uint64_t size, Reader reader);
  // Maps a window of fixed bytes.
  void mapBytes(uint64_t base, std::vector<uint8_t> bytes);
  // Maps the TPM register block of an interface: "tis", "fifo" or "crb";
  // "none" (or anything else) maps nothing.
  void mapTpm(std::string_view interface);

  uint8_t read8(uint64_t address) const { return static_cast<uint8_t>(read(address, 1)); }
  uint32_t read32(uint64_t address) const { return static_cast<uint32_t>(read(address, 4)); }
  uint64_t read(uint64_t address, unsigned bytes) const;

 private:
  struct Window {
    uint64_t base;
    uint64_t size;
    Reader reader;
  };
  std::vector<Window> windows_;
};

}  // namespace qx::host
