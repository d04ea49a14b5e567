/*
 * Answers reads of memory-mapped registers from a list of windows, each with a base, a size and a
 * reader function. The map functions append windows, with fixed bytes and TPM blocks both reduced
 * to a reader. A read goes to the newest window holding its first byte, and the result is cut to
 * the requested width.
 */
#include "host/platform/MmioSpace.h"

#include <memory>

#include "host/common/LittleEndian.h"

namespace qx::host {

namespace {

// Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. Four bytes
// give 0xFFFFFFFF.
uint64_t allOnes(unsigned bytes) { return bytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (bytes * 8)) - 1; }

// Register values of the TPM interfaces the detection tells apart.
struct TpmRegisters {
  uint8_t access;        // TPM_ACCESS_0: tpmRegValidSts | activeLocality
  uint32_t capability;   // TPM_INTF_CAPABILITY_0
  uint32_t interfaceId;  // TPM_INTERFACE_ID_0
};
constexpr uint32_t kCapabilityVersionTis13 = 2u << 28;
constexpr uint32_t kCapabilityVersionPtpFifo = 3u << 28;
constexpr uint32_t kInterfaceIdCapFifo = 1u << 13;
constexpr uint32_t kInterfaceIdCapCrb = 1u << 14;
constexpr uint32_t kInterfaceIdCapCrbIdleBypass = 1u << 9;

}  // namespace

void MmioSpace::map(uint64_t base, uint64_t size, Reader reader) {
  windows_.push_back(Window{base, size, std::move(reader)});
}

void MmioSpace::mapBytes(uint64_t base, std::vector<uint8_t> bytes) {
  // The reader and its copies share this one buffer, which lives as long as any of them.
  auto shared = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
  const uint64_t size = shared->size();
  map(base, size, [shared](uint64_t offset, unsigned width) {
    uint64_t value = 0;
    for (unsigned index = 0; index < width; ++index) {
      const uint64_t at = offset + index;
      // Bytes past the end read as ones: a 4-byte read starting at a last byte of 0x12 gives
      // 0xFFFFFF12.
      value |= uint64_t{at < shared->size() ? (*shared)[at] : uint8_t{0xFF}} << (8 * index);
    }
    return value;
  });
}

void MmioSpace::mapTpm(std::string_view interface) {
  TpmRegisters registers{};
  if (interface == "tis") {
    // A TIS 1.3 part has no interface-identifier register: it reads as ones.
    registers = {0xA1, kCapabilityVersionTis13, 0xFFFFFFFF};
  } else if (interface == "fifo") {
    registers = {0xA1, kCapabilityVersionPtpFifo, kInterfaceIdCapFifo};
  } else if (interface == "crb") {
    registers = {0xA1, 0xFFFFFFFF, 0x11 | kInterfaceIdCapCrb | kInterfaceIdCapCrbIdleBypass};
  } else {
    return;
  }
  // Registers not set below read as zero, since the block covers the whole window.
  std::vector<uint8_t> block(kTpmBlockSize, 0);
  block[0x00] = registers.access;
  writeLe32(block.data() + 0x14, registers.capability);
  writeLe32(block.data() + 0x30, registers.interfaceId);
  mapBytes(kTpmBase, std::move(block));
}

uint64_t MmioSpace::read(uint64_t address, unsigned bytes) const {
  for (auto window = windows_.rbegin(); window != windows_.rend(); ++window) {
    // Comparing the distance from the base, not base + size, avoids overflow for a window near the
    // top of the address space.
    if (address >= window->base && address - window->base < window->size) {
      return window->reader(address - window->base, bytes) & allOnes(bytes);
    }
  }
  return allOnes(bytes);
}

}  // namespace qx::host
