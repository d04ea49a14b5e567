#pragma once
// Small native PE32+ images for tests of the loader's mapping: PeBuilder
// files whose .text begins with one base relocation block, which the
// relocation directory names, followed by a 64-bit pointer for it to fix.

#include <cstdint>
#include <vector>

#include "host/common/LittleEndian.h"
#include "host/images/PeBuilder.h"

namespace qx::test {

// Where PeBuilder puts .text and the image's preferred base.
inline constexpr uint32_t kTextRva = 0x1000;
inline constexpr uint64_t kBuilderImageBase = 0x10000000;
// The pointer the block fixes up, at this offset of .text; it points at itself.
inline constexpr uint32_t kPointerOffset = 0x20;

// `entries` are the block's 16-bit slots (type << 12 | offset); `page` is its
// page RVA and `blockSize` its size field (0: the real size).
inline std::vector<uint8_t> relocatedImage(std::vector<uint16_t> entries, uint32_t page = kTextRva,
                                           uint32_t blockSize = 0) {
  const uint32_t realSize = static_cast<uint32_t>(8 + 2 * entries.size());
  std::vector<uint8_t> code(kPointerOffset + 9, 0);
  host::writeLe32(code.data(), page);
  host::writeLe32(code.data() + 4, blockSize != 0 ? blockSize : realSize);
  for (size_t i = 0; i < entries.size(); ++i) host::writeLe16(code.data() + 8 + 2 * i, entries[i]);
  host::writeLe64(code.data() + kPointerOffset, kBuilderImageBase + kTextRva + kPointerOffset);
  code.back() = 0xC3;
  std::vector<uint8_t> file = host::PeBuilder().code(code).build();
  uint8_t* directory =
      file.data() + host::PeBuilder::kOptionalHeaderOffset + 112 + host::pe::kBaseRelocationDirectory * 8;
  host::writeLe32(directory, kTextRva);
  host::writeLe32(directory + 4, realSize);
  return file;
}

}  // namespace qx::test
