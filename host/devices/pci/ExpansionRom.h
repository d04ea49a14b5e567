#pragma once
// The image chain of a PCI expansion ROM (include/uefi/PciExpansionRom.h), as
// a PCI bus driver walks it, and the building of real ROMs for descriptions
// and tests. ROMs come from add-in cards: the walk never reads outside the
// ROM, and every image it keeps is whole.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qx::host {

struct ExpansionRomImage {
  size_t offset = 0;  // from the start of the ROM
  size_t size = 0;    // image length from its PCI data structure
  uint8_t codeType = 0;
  uint16_t vendorId = 0;
  uint16_t deviceId = 0;
  uint8_t revision = 0;
  uint32_t classCode = 0;            // base class << 16 | sub-class << 8 | interface
  std::vector<uint16_t> deviceList;  // revision 3 and later; without the ending 0
  bool last = false;

  // The image names the device: its vendor, and its device id or (revision
  // 3 and later) one of its device list.
  bool isFor(uint16_t vendor, uint16_t device) const;
};

struct ExpansionRomChain {
  std::vector<ExpansionRomImage> images;  // the whole images, in order
  std::string error;                      // why the walk stopped early; empty when the last image ended it
  size_t size() const { return images.empty() ? 0 : images.back().offset + images.back().size; }
};

// Walks the chain from offset 0. The walk stops at the first image that is
// broken: no 0xAA55 signature, a PCI data structure pointer that is not
// 4-byte aligned or whose structure runs past the image's first 512 bytes or
// past the ROM, no "PCIR" signature, a zero image length, an image that runs
// past the ROM, a device list that runs past the image or is not ended; and
// when the images run out before one carries the last-image indicator.
// The images before it are kept.
ExpansionRomChain walkExpansionRom(std::span<const uint8_t> rom);

struct ExpansionRomImageSpec {
  uint8_t codeType = 0;
  uint16_t vendorId = 0x8086;
  uint16_t deviceId = 0xFFFF;
  std::vector<uint16_t> deviceList{};  // written (revision 3) when not empty
  uint8_t revision = 3;
  uint32_t classCode = 0;
  size_t size = 2048;  // rounded up to 512 bytes
};

// A ROM of these images, back to back, the last one marked last.
std::vector<uint8_t> buildExpansionRom(const std::vector<ExpansionRomImageSpec>& images);

}  // namespace qx::host
