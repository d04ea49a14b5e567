/*
 * Checks two protocols that stand beside the file system: one that hands out a complete boot
 * image, and one that describes a medium without giving access to its blocks. The image is fetched
 * in the UEFI manner, size first and then data. The medium's size is derived from a device path
 * and then fed to the block device, whose last block must match it.
 */
#include "host/storage/LoadFileDevice.h"

#include <gtest/gtest.h>

#include "host/devicepath/DevicePathText.h"
#include "host/storage/VolumeBlockIo.h"
#include "host/storage/VolumeInstaller.h"

namespace qx::host {
namespace {

TEST(LoadFileDeviceTest, HandsOutItsImage) {
  LoadFileDevice device({'M', 'Z', 1, 2});
  EFI_LOAD_FILE_PROTOCOL* loadFile = device.protocol();
  std::vector<uint8_t> end = devicePathFromText("");
  auto* path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(end.data());
  UINTN size = 0;
  EXPECT_EQ(loadFile->LoadFile(loadFile, path, TRUE, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 4u);
  std::vector<uint8_t> buffer(size);
  // size is both input and output, so it is set anew before a call. One byte too few must be
  // refused like no buffer at all.
  size = 3;
  EXPECT_EQ(loadFile->LoadFile(loadFile, path, TRUE, &size, buffer.data()), EFI_BUFFER_TOO_SMALL);
  size = buffer.size();
  EXPECT_EQ(loadFile->LoadFile(loadFile, path, TRUE, &size, buffer.data()), EFI_SUCCESS);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{'M', 'Z', 1, 2}));

  // Only a path that is already at its end node asks for the device's own image; one that still
  // names a file is not found.
  std::vector<uint8_t> file = devicePathFromText("\\boot.efi");
  EXPECT_EQ(loadFile->LoadFile(loadFile, reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(file.data()), TRUE, &size,
                               buffer.data()),
            EFI_NOT_FOUND);
  EXPECT_EQ(loadFile->LoadFile(loadFile, nullptr, TRUE, &size, buffer.data()), EFI_INVALID_PARAMETER);
  EXPECT_EQ(loadFile->LoadFile(loadFile, path, TRUE, nullptr, buffer.data()), EFI_INVALID_PARAMETER);
}

TEST(VolumeBlockIoTest, ReportsTheMediumButHasNoRawBlocks) {
  const uint64_t size =
      volumeSizeFromDevicePath(devicePathFromText("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/"
                                                  "HD(1,GPT,7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20,0x800,0x100000)"),
                               7);
  // The HD node gives a start of 0x800 and a length of 0x100000 sectors of 512 bytes, which is 512
  // MiB. Without such a node the fallback, 7, comes back.
  EXPECT_EQ(size, 0x100000ull * 512);
  EXPECT_EQ(volumeSizeFromDevicePath(devicePathFromText("PciRoot(0x0)"), 7), 7u);

  VolumeBlockIo blockIo(true, size);
  EFI_BLOCK_IO_PROTOCOL* protocol = blockIo.protocol();
  EXPECT_TRUE(protocol->Media->ReadOnly);
  EXPECT_TRUE(protocol->Media->RemovableMedia);
  EXPECT_TRUE(protocol->Media->LogicalPartition);
  // The last block is an index, so it is one less than the 0x100000 blocks.
  EXPECT_EQ(protocol->Media->LastBlock, 0xFFFFFu);
  uint8_t block[512];
  // Each request has one thing wrong: the media id, a length that is no multiple of 512, the first
  // block past the end. The fourth is well formed and still finds no raw data.
  EXPECT_EQ(protocol->ReadBlocks(protocol, 2, 0, sizeof block, block), EFI_MEDIA_CHANGED);
  EXPECT_EQ(protocol->ReadBlocks(protocol, 1, 0, 100, block), EFI_BAD_BUFFER_SIZE);
  EXPECT_EQ(protocol->ReadBlocks(protocol, 1, 0x100000, sizeof block, block), EFI_INVALID_PARAMETER);
  EXPECT_EQ(protocol->ReadBlocks(protocol, 1, 0, sizeof block, block), EFI_UNSUPPORTED);
  EXPECT_EQ(protocol->WriteBlocks(protocol, 1, 0, sizeof block, block), EFI_WRITE_PROTECTED);
}

}  // namespace
}  // namespace qx::host
