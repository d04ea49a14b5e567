/*
 * Checks how BitLocker disks are recognized, from a single sector up to a boot option. The helpers
 * build a volume sector and an MBR, which the tests place in the blocks of a MemoryDisk. The
 * lowest test judges one sector, the next follows a partition start to it, and the last finds the
 * disk through the option's device path among installed handles. The path comparisons used for
 * matching devices are tested separately on built paths.
 */
#include "driver/bootopt/BootOrderPolicyBitLocker.h"

#include <gtest/gtest.h>

#include <cstring>

#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "tests/driver/bootopt/BootPolicyFixture.h"
#include "tests/driver/bootopt/MemoryDisk.h"

namespace {

using namespace qx::test;

// Builds a sector that is accepted as it stands: the signature -FVE-FS- at bytes 3 to 10, the
// 16-bit sector size 0x0200 = 512 low byte first, and the 0x55 0xAA ending. Bytes not set here
// stay zero, which the recognition also relies on.
Bytes bitLockerSector() {
  Bytes sector(512, 0);
  const uint8_t head[] = {0xEB, 0x58, 0x90, '-', 'F', 'V', 'E', '-', 'F', 'S', '-'};
  std::memcpy(sector.data(), head, sizeof(head));
  sector[11] = 0x00;
  sector[12] = 0x02;  // bytes per sector
  sector[13] = 8;
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

// An MBR whose first partition starts at `start`.
Bytes mbrWithPartitionAt(uint32_t start) {
  Bytes sector(512, 0);
  // Writes the start block low byte first into the first partition entry: 2048 = 0x800 gives 00 08
  // 00 00.
  for (int i = 0; i < 4; i++) sector[0x1C6 + i] = static_cast<uint8_t>(start >> (8 * i));
  sector[0x1C2] = 0x07;
  sector[510] = 0x55;
  sector[511] = 0xAA;
  return sector;
}

TEST(BootOrderPolicyBitLockerVolumeTest, SignatureAndZeroFieldsDecide) {
  Bytes sector = bitLockerSector();
  EXPECT_TRUE(IsBitLockerVolume(sector.data()));
  // Byte 5 lies inside the signature; the other four are zero in a valid sector. Flipping one bit
  // in a fresh copy shows that each byte is enough to reject the sector.
  for (size_t byte : {size_t{5}, size_t{14}, size_t{20}, size_t{22}, size_t{35}}) {
    Bytes changed = sector;
    changed[byte] ^= 0x01;
    EXPECT_FALSE(IsBitLockerVolume(changed.data())) << "byte " << byte;
  }
  EXPECT_FALSE(IsBitLockerVolume(nullptr));
}

using BootOrderPolicyBitLockerDiskTest = BootPolicyFixture;

TEST_F(BootOrderPolicyBitLockerDiskTest, FindsTheVolumeInAPartitionOrInBlockZero) {
  MemoryDisk partitioned(false);
  partitioned.blocks[0] = mbrWithPartitionAt(2048);
  partitioned.blocks[2048] = bitLockerSector();
  EXPECT_TRUE(IsBitLockerDisk(&partitioned.protocol));

  MemoryDisk superfloppy(false);
  // No partition entry is written, so the bytes at 0x1C6 are zero and the partition start read
  // from them is block 0, the volume sector itself.
  superfloppy.blocks[0] = bitLockerSector();
  EXPECT_TRUE(IsBitLockerDisk(&superfloppy.protocol)) << "an empty partition entry starts at block 0 itself";

  MemoryDisk plain(false);
  // The partition start is valid but no volume sector is placed at block 2048, so a partition
  // alone is not enough.
  plain.blocks[0] = mbrWithPartitionAt(2048);
  EXPECT_FALSE(IsBitLockerDisk(&plain.protocol));
}

TEST(BootOrderPolicyPathTest, ContainmentAndPciChains) {
  Bytes pci = pciNode(0, 0x17);
  Bytes sata = sataNode(0, 0xFFFF);
  Bytes outer = join({pciNode(0, 0x1C), pci, sata, fileNode(u"\\EFI\\BOOT\\BOOTX64.EFI"), endOfPath()});
  // The inner path may match a run of nodes in the middle of the outer one, and its end node does
  // not count. Order matters, as the swapped pair below shows.
  EXPECT_TRUE(IsDevicePathContained(asPath(join({pci, sata, endOfPath()})), asPath(outer)));
  EXPECT_TRUE(IsDevicePathContained(asPath(join({sata, endOfPath()})), asPath(outer)));
  EXPECT_FALSE(IsDevicePathContained(asPath(join({sata, pci, endOfPath()})), asPath(outer)));
  EXPECT_FALSE(IsDevicePathContained(asPath(outer), asPath(join({pci, endOfPath()}))));
  EXPECT_FALSE(IsDevicePathContained(nullptr, asPath(outer)));

  Bytes disk = join({pciNode(0, 0x1C), pci, sata, endOfPath()});
  // Only the PCI nodes are compared, here 0x1C then 0x17 on both sides, so the extra file node in
  // outer makes no difference. A path without PCI nodes matches nothing, as the empty path below
  // shows.
  EXPECT_TRUE(IsSamePciChain(asPath(disk), asPath(outer)));
  EXPECT_FALSE(IsSamePciChain(asPath(join({pciNode(0, 0x1C), pciNode(1, 0x17), sata, endOfPath()})), asPath(outer)));
  EXPECT_FALSE(IsSamePciChain(asPath(endOfPath()), asPath(outer)));
  EXPECT_FALSE(IsSamePciChain(asPath(outer), asPath(join({pciNode(0, 0x1C), endOfPath()}))))
      << "B runs out of PCI nodes first";
}

class BootOrderPolicyBitLockerOptionTest : public BootPolicyFixture {
 protected:
  void installDisk(MemoryDisk& disk, Bytes& path) {
    // A null handle makes the first install create one; the second adds block I/O to that same
    // handle, so the disk can be reached from its path. Both interfaces are passed by address, so
    // the caller must keep disk and path alive during the lookups.
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(firmware().handles().installProtocol(&handle, gEfiDevicePathProtocolGuid, path.data()), EFI_SUCCESS);
    ASSERT_EQ(firmware().handles().installProtocol(&handle, gEfiBlockIoProtocolGuid, &disk.protocol), EFI_SUCCESS);
  }
};

TEST_F(BootOrderPolicyBitLockerOptionTest, OnlyFixedDisksMakeBitLockerOptions) {
  Bytes diskDevice = join({pciNode(0, 0x17), sataNode(0, 0xFFFF), endOfPath()});
  Bytes optionPath = diskPath(0x17);
  BDS_LOAD_OPTION option{};
  option.FilePath = asPath(optionPath);

  MemoryDisk removable(true);
  removable.blocks[0] = mbrWithPartitionAt(63);
  removable.blocks[63] = bitLockerSector();
  installDisk(removable, diskDevice);
  EXPECT_FALSE(IsBitLockerBootOption(&option));

  MemoryDisk fixed(false);
  // The same blocks under an equal path: what differs from the disk above is the constructor
  // argument, so the changed result comes from the disk being fixed.
  fixed.blocks = removable.blocks;
  Bytes fixedDevice = diskDevice;
  installDisk(fixed, fixedDevice);
  EXPECT_TRUE(IsBitLockerBootOption(&option));

  // No disk is installed at 0x1D, so the option leads to no device although a BitLocker disk is
  // present elsewhere.
  Bytes elsewhere = diskPath(0x1D);
  option.FilePath = asPath(elsewhere);
  EXPECT_FALSE(IsBitLockerBootOption(&option));
}

}  // namespace
