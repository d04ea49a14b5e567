// PCI expansion ROMs as an add-in card may carry them, fed to the image-chain
// walk of the host's PCI bus and legacy BIOS and to the driver's reader of
// embedded option-ROM images. The input is read as
//   device id (2 bytes, little-endian), then the ROM's bytes.
// The ROM is copied into a buffer of exactly its size, so any read past it
// is caught; every image the walk keeps must lie whole inside the ROM, in
// order, and a match the driver reports must be an image it could read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/platform/OptionRomImage.h"
#include "fuzz/FuzzSupport.h"
#include "host/devices/pci/ExpansionRom.h"

using qx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t deviceId = static_cast<uint16_t>(data[0] | data[1] << 8);
  const std::vector<uint8_t> rom(data + 2, data + size);

  const qx::host::ExpansionRomChain chain = qx::host::walkExpansionRom(rom);
  size_t end = 0;
  for (const qx::host::ExpansionRomImage& image : chain.images) {
    check(image.offset == end && image.size > 0 && image.size <= rom.size() - image.offset);
    end = image.offset + image.size;
  }
  check(chain.size() == end);
  check(chain.error.empty() == (!chain.images.empty() && chain.images.back().last));

  OPTION_ROM_IMAGE_INFO info;
  const EFI_STATUS status = ReadOptionRomImage(rom.data(), rom.size(), &info);
  if (!EFI_ERROR(status)) check(info.ImageSize > 0 && info.ImageSize <= rom.size());
  if (IsLegacyOptionRomFor(rom.data(), rom.size(), 0x8086, deviceId)) check(!EFI_ERROR(status));
  return 0;
}
