/*
 * Builds a PCI expansion ROM of three images and walks it, checking the offsets, identifiers and
 * device matching that the walk reports. The second test damages one image at a time and expects
 * the walk to stop with a fitting reason, keeping at most the image before the damage. Both tests
 * start from the same helper, so offsets in one rest on the sizes given there.
 */
#include "host/devices/pci/ExpansionRom.h"

#include <gtest/gtest.h>

#include <functional>

#include <uefi/PciExpansionRom.h>

#include "host/common/LittleEndian.h"

namespace qx::host {
namespace {

// The sizes 1024, 2048 and 512 put the images at 0, 1024 and 3072. The third names a different
// main device ID than the others and reaches 0x1533 and 0x1539 through its device list.
std::vector<uint8_t> threeImages() {
  return buildExpansionRom(
      {{.codeType = PCI_CODE_TYPE_PCAT_IMAGE, .vendorId = 0x8086, .deviceId = 0x1533, .size = 1024},
       {.codeType = PCI_CODE_TYPE_EFI_IMAGE, .vendorId = 0x8086, .deviceId = 0x1533, .size = 2048},
       {.codeType = PCI_CODE_TYPE_PCAT_IMAGE,
        .vendorId = 0x8086,
        .deviceId = 0x1000,
        .deviceList = {0x1533, 0x1539},
        .classCode = 0x020000,
        .size = 512}});
}

TEST(ExpansionRomTest, WalksEveryImageOfARealChain) {
  const std::vector<uint8_t> rom = threeImages();
  ExpansionRomChain chain = walkExpansionRom(rom);
  EXPECT_EQ(chain.error, "");
  ASSERT_EQ(chain.images.size(), 3u);
  EXPECT_EQ(chain.images[1].offset, 1024u);
  EXPECT_EQ(chain.images[1].codeType, PCI_CODE_TYPE_EFI_IMAGE);
  EXPECT_EQ(chain.images[2].offset, 3072u);
  EXPECT_EQ(chain.images[2].classCode, 0x020000u);
  EXPECT_EQ(chain.images[2].deviceList, (std::vector<uint16_t>{0x1533, 0x1539}));
  EXPECT_TRUE(chain.images[2].last);
  EXPECT_EQ(chain.size(), rom.size());
  // The image's own device ID is 0x1000, so this match comes from the device list.
  EXPECT_TRUE(chain.images[2].isFor(0x8086, 0x1539));
  chain.images[2].revision = 2;  // a device list counts from revision 3 on
  EXPECT_FALSE(chain.images[2].isFor(0x8086, 0x1539));
  // The device ID fits but the vendor does not, and both have to.
  EXPECT_FALSE(chain.images[0].isFor(0x10EC, 0x1533));
}

TEST(ExpansionRomTest, BrokenImagesStopTheWalkWithoutReadingPastTheRom) {
  // Each case breaks the second image (at 1024) of the chain; the first stays.
  const size_t second = 1024;
  // The header stores the offset of the PCI data structure relative to its own image, so the
  // image's start is added.
  const size_t pcir = second + readLe16(&threeImages()[second + PCI_ROM_HEADER_PCIR_OFFSET]);
  // Each change is meant to reach one check. 0x1E is no multiple of 4, while 0x1F0 is aligned and
  // fails because of where it lies. Image lengths count units of 512 bytes, so 0xFFFF goes far
  // beyond this ROM.
  const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> cases{
      {"no 0xAA55 signature", [&](auto& rom) { rom[second] = 0; }},
      {"the PCI data structure is not 4-byte aligned",
       [&](auto& rom) { writeLe16(&rom[second + PCI_ROM_HEADER_PCIR_OFFSET], 0x1E); }},
      {"the PCI data structure lies outside the image header",
       [&](auto& rom) { writeLe16(&rom[second + PCI_ROM_HEADER_PCIR_OFFSET], 0x1F0); }},
      {"no PCIR signature", [&](auto& rom) { rom[pcir] = 'X'; }},
      {"an image length of 0", [&](auto& rom) { writeLe16(&rom[pcir + PCIR_IMAGE_LENGTH_OFFSET], 0); }},
      {"the image runs past the end of the ROM",
       [&](auto& rom) { writeLe16(&rom[pcir + PCIR_IMAGE_LENGTH_OFFSET], 0xFFFF); }},
      {"the ROM ends before an image marked last", [&](auto& rom) { rom.resize(second); }},
      {"the device list runs past the image",
       [&](auto& rom) {
         // The list starts 0x18 bytes into the structure, and from there to the image's end at
         // 3072 all bytes become 0xFF. No zero entry is left to end the list within the image.
         writeLe16(&rom[pcir + PCIR_DEVICE_LIST_OFFSET], 0x18);
         std::fill(rom.begin() + pcir + 0x18, rom.begin() + second + 2048, 0xFF);
       }},
  };
  for (const auto& [why, breakIt] : cases) {
    // Each case damages a fresh copy, so no change carries over to the next.
    std::vector<uint8_t> rom = threeImages();
    breakIt(rom);
    const ExpansionRomChain chain = walkExpansionRom(rom);
    EXPECT_NE(chain.error.find(why), std::string::npos) << why << ": " << chain.error;
    EXPECT_LE(chain.images.size(), 1u) << why;
    EXPECT_LE(chain.size(), rom.size()) << why;
  }
  EXPECT_EQ(walkExpansionRom({}).images.size(), 0u);
}

}  // namespace
}  // namespace qx::host
