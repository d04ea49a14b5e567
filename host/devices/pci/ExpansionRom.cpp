/*
 * Parses a PCI expansion ROM into a list of its images and, in the other direction, builds such a
 * ROM from specifications. The walk goes from image to image by the length each one states, and
 * checks bounds before each read because offsets and lengths come from the ROM itself. A broken
 * image ends the walk with an error text, while the images already collected stay usable. The
 * builder lays out the same header and data structure fields that the walk reads.
 */
#include "host/devices/pci/ExpansionRom.h"

#include <algorithm>
#include <cstdio>

#include <uefi/PciExpansionRom.h>

#include "host/common/LittleEndian.h"

namespace qx::host {
namespace {

// Images of 512 bytes each, in a ROM of at most 16 MiB (the size of the
// largest expansion-ROM BAR), bound the walk even for a chain of tiny images.
constexpr size_t kMaxImages = 0x8000;

}  // namespace

// The vendor must match even when the device is found through the list, and before revision 3 the
// list is not consulted.
bool ExpansionRomImage::isFor(uint16_t vendor, uint16_t device) const {
  if (vendorId != vendor) return false;
  if (deviceId == device) return true;
  return revision >= 3 && std::find(deviceList.begin(), deviceList.end(), device) != deviceList.end();
}

ExpansionRomChain walkExpansionRom(std::span<const uint8_t> rom) {
  ExpansionRomChain chain;
  size_t offset = 0;
  // offset is captured by reference, so the message names the image being examined when the walk
  // stops.
  auto stop = [&](const char* why) {
    char where[32];
    std::snprintf(where, sizeof where, "image at 0x%zX: ", offset);
    chain.error = std::string(where) + why;
    return chain;
  };
  while (chain.images.size() < kMaxImages) {
    // Reached when the previous image ended exactly at the end of the ROM without the last-image
    // indicator, and also at once for an empty ROM.
    if (offset >= rom.size()) return stop("the ROM ends before an image marked last");
    const size_t left = rom.size() - offset;
    const uint8_t* image = rom.data() + offset;
    // The size test comes first, so the signature is not read from a tail shorter than a header.
    if (left < PCI_ROM_HEADER_SIZE || readLe16(image) != PCI_EXPANSION_ROM_SIGNATURE)
      return stop("no 0xAA55 signature");
    const size_t pcir = readLe16(image + PCI_ROM_HEADER_PCIR_OFFSET);
    if (pcir % 4 != 0) return stop("the PCI data structure is not 4-byte aligned");
    if (pcir + PCIR_MINIMUM_SIZE > std::min(left, PCI_EXPANSION_ROM_UNIT)) {
      return stop("the PCI data structure lies outside the image header");
    }
    const uint8_t* data = image + pcir;
    if (readLe32(data + PCIR_SIGNATURE_OFFSET) != PCI_DATA_STRUCTURE_SIGNATURE) return stop("no PCIR signature");
    ExpansionRomImage parsed;
    parsed.offset = offset;
    parsed.size = size_t{readLe16(data + PCIR_IMAGE_LENGTH_OFFSET)} * PCI_EXPANSION_ROM_UNIT;
    // A zero length would leave offset where it is, and the loop would parse the same image again
    // until kMaxImages.
    if (parsed.size == 0) return stop("an image length of 0");
    if (parsed.size > left) return stop("the image runs past the end of the ROM");
    parsed.codeType = data[PCIR_CODE_TYPE_OFFSET];
    parsed.vendorId = readLe16(data + PCIR_VENDOR_ID_OFFSET);
    parsed.deviceId = readLe16(data + PCIR_DEVICE_ID_OFFSET);
    parsed.revision = data[PCIR_REVISION_OFFSET];
    parsed.classCode = uint32_t{data[PCIR_CLASS_CODE_OFFSET]} | uint32_t{data[PCIR_CLASS_CODE_OFFSET + 1]} << 8 |
                       uint32_t{data[PCIR_CLASS_CODE_OFFSET + 2]} << 16;
    parsed.last = (data[PCIR_INDICATOR_OFFSET] & PCIR_INDICATOR_LAST_IMAGE) != 0;
    const size_t listOffset = readLe16(data + PCIR_DEVICE_LIST_OFFSET);
    if (parsed.revision >= 3 && listOffset != 0) {
      // The list offset counts from the PCI data structure, not from the image, hence pcir +
      // listOffset. Each id is checked against the image size before it is read, so a list without
      // its ending 0 stops the walk at the image's end.
      for (size_t at = pcir + listOffset;; at += 2) {
        if (at + 2 > parsed.size) return stop("the device list runs past the image");
        const uint16_t id = readLe16(image + at);
        if (id == 0) break;
        parsed.deviceList.push_back(id);
      }
    }
    offset += parsed.size;
    // Copied out because parsed is moved into the chain before the flag is tested.
    const bool last = parsed.last;
    chain.images.push_back(std::move(parsed));
    if (last) return chain;
  }
  return stop("more images than a ROM can hold");
}

std::vector<uint8_t> buildExpansionRom(const std::vector<ExpansionRomImageSpec>& images) {
  std::vector<uint8_t> rom;
  for (size_t index = 0; index < images.size(); ++index) {
    const ExpansionRomImageSpec& spec = images[index];
    // Rounds up to whole 512-byte units with a minimum of one: 2048 bytes give 4 units, 2049 give
    // 5 and 0 gives 1.
    const size_t units = std::max<size_t>(1, (spec.size + PCI_EXPANSION_ROM_UNIT - 1) / PCI_EXPANSION_ROM_UNIT);
    std::vector<uint8_t> image(units * PCI_EXPANSION_ROM_UNIT, 0);
    constexpr size_t kPcir = 0x1C;
    writeLe16(&image[0], PCI_EXPANSION_ROM_SIGNATURE);
    // The field is a single byte, so larger images are capped at 0xFF here; the 16-bit image
    // length further down carries the unit count.
    image[2] = static_cast<uint8_t>(std::min<size_t>(units, 0xFF));  // initialisation size of a PC-AT image
    writeLe16(&image[PCI_ROM_HEADER_PCIR_OFFSET], kPcir);
    uint8_t* data = &image[kPcir];
    writeLe32(data + PCIR_SIGNATURE_OFFSET, PCI_DATA_STRUCTURE_SIGNATURE);
    writeLe16(data + PCIR_VENDOR_ID_OFFSET, spec.vendorId);
    writeLe16(data + PCIR_DEVICE_ID_OFFSET, spec.deviceId);
    writeLe16(data + PCIR_LENGTH_OFFSET, PCIR_MINIMUM_SIZE);
    data[PCIR_REVISION_OFFSET] = spec.revision;
    data[PCIR_CLASS_CODE_OFFSET] = static_cast<uint8_t>(spec.classCode);
    data[PCIR_CLASS_CODE_OFFSET + 1] = static_cast<uint8_t>(spec.classCode >> 8);
    data[PCIR_CLASS_CODE_OFFSET + 2] = static_cast<uint8_t>(spec.classCode >> 16);
    writeLe16(data + PCIR_IMAGE_LENGTH_OFFSET, static_cast<uint16_t>(units));
    data[PCIR_CODE_TYPE_OFFSET] = spec.codeType;
    data[PCIR_INDICATOR_OFFSET] = index + 1 == images.size() ? PCIR_INDICATOR_LAST_IMAGE : 0;
    if (!spec.deviceList.empty()) {
      const size_t list = PCIR_MINIMUM_SIZE;  // right behind the structure
      writeLe16(data + PCIR_DEVICE_LIST_OFFSET, static_cast<uint16_t>(list));
      // Runs one step past the list on purpose: the extra entry is the 0 that ends it.
      for (size_t i = 0; i <= spec.deviceList.size(); ++i) {
        writeLe16(data + list + 2 * i, i < spec.deviceList.size() ? spec.deviceList[i] : 0);
      }
    }
    rom.insert(rom.end(), image.begin(), image.end());
  }
  return rom;
}

}  // namespace qx::host
