/*
 * Checks the reading of GPT and MBR partition tables on images made by sgdisk and sfdisk, some of
 * them damaged afterwards at chosen bytes. `readTable` derives both the geometry and the block
 * reader from one byte buffer and fills the `PartitionTable` that the tests examine. The GPT tests
 * share one image and work on copies of it, while each MBR test partitions an image of its own.
 * One test also turns a partition into a hard drive device path node.
 */
#include "host/partition/PartitionTable.h"

#include <cstring>

#include <gtest/gtest.h>

#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/partition/HardDriveNode.h"
#include "tests/support/ScratchImage.h"

namespace qx::host {
namespace {

using qx::test::bufferReader;
using qx::test::ScratchImage;

constexpr uint64_t kDiskBytes = 16 * 1024 * 1024;
constexpr const char* kEspGuid = "7D3A5C1E-92B4-4F0D-A6E8-3B1C5D7F9A20";
constexpr const char* kDataGuid = "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9";

// The second value is the number of the last block, not a count: 16 MiB holds 32768 blocks of 512
// bytes, which gives 32767. The buffer must not be empty, or the subtraction wraps around.
DiskGeometry geometryOf(const std::vector<uint8_t>& bytes) { return {512, bytes.size() / 512 - 1}; }

EFI_STATUS readTable(const std::vector<uint8_t>& bytes, PartitionTable& table) {
  return readPartitionTable(geometryOf(bytes), bufferReader(bytes), table);
}

// Gives a GUID in its on-disk byte order: the first three fields are little-endian, the last eight
// bytes stay as written. kEspGuid therefore starts 1E 5C 3A 7D B4 92. The text must parse, since
// the result is dereferenced directly.
std::array<uint8_t, 16> guidBytes(const char* text) {
  std::array<uint8_t, 16> bytes{};
  const EFI_GUID guid = *parseGuid(text);
  writeLe32(bytes.data(), guid.Data1);
  writeLe16(bytes.data() + 4, guid.Data2);
  writeLe16(bytes.data() + 6, guid.Data3);
  std::memcpy(bytes.data() + 8, guid.Data4, 8);
  return bytes;
}

// sgdisk takes a second for each image, so the suite shares one.
class GptDisk : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ScratchImage image(kDiskBytes);
    if (image.run(std::string("sgdisk -o -n 1:2048:+4M -t 1:ef00 -c 1:ESP -u 1:") + kEspGuid +
                  " -n 2:0:+2M -t 2:8300 -c 2:data -u 2:" + kDataGuid + " {}")) {
      shared_ = image.bytes();
    }
  }
  void SetUp() override {
    // A failed sgdisk leaves the shared image empty. Stopping here keeps the test bodies from
    // indexing into an empty vector.
    ASSERT_FALSE(shared_.empty()) << "sgdisk failed";
    // A copy for each test, which may then damage it without affecting the next.
    bytes_ = shared_;
  }

  static inline std::vector<uint8_t> shared_;
  std::vector<uint8_t> bytes_;
};

TEST_F(GptDisk, ReadsEveryPartitionWithItsNodeValues) {
  PartitionTable table;
  ASSERT_EQ(readTable(bytes_, table), EFI_SUCCESS);
  EXPECT_EQ(table.kind, PartitionTable::Kind::Gpt);
  EXPECT_FALSE(table.usedBackupGpt);
  ASSERT_EQ(table.partitions.size(), 2u);

  const Partition& esp = table.partitions[0];
  EXPECT_EQ(esp.number, 1u);
  EXPECT_EQ(esp.startLba, 2048u);
  EXPECT_EQ(esp.sizeLba, 8192u);
  // The values that a hard drive node carries: 2 for a GPT disk and 2 for a GUID as signature. On
  // an MBR disk both are 1.
  EXPECT_EQ(esp.mbrType, 2);
  EXPECT_EQ(esp.signatureType, 2);
  EXPECT_EQ(esp.signature, guidBytes(kEspGuid));
  EXPECT_EQ(guidToText(esp.typeGuid), "C12A7328-F81F-11D2-BA4B-00A0C93EC93B");
  EXPECT_EQ(esp.name, u"ESP");

  const Partition& data = table.partitions[1];
  EXPECT_EQ(data.number, 2u);
  // sgdisk was given 0 as the start and so chose it itself, right behind the ESP, whose 4 MiB are
  // 8192 sectors.
  EXPECT_EQ(data.startLba, 2048u + 8192u);
  EXPECT_EQ(data.sizeLba, 4096u);
  EXPECT_EQ(data.signature, guidBytes(kDataGuid));
}

TEST_F(GptDisk, FallsBackToTheBackupWhenThePrimaryIsDamaged) {
  struct Damage {
    const char* what;
    uint64_t offset;
  };
  // The header's CRC field, and the first entry (which breaks the array CRC).
  for (const Damage& damage : {Damage{"header", 512 + 16}, Damage{"entry array", 1024 + 40}}) {
    std::vector<uint8_t> bytes = bytes_;
    // Flipping all bits changes the byte whatever it held. Offset 512 is the primary header's
    // sector, and 1024 is where its entry array starts.
    bytes[damage.offset] ^= 0xFF;
    PartitionTable table;
    ASSERT_EQ(readTable(bytes, table), EFI_SUCCESS) << damage.what;
    EXPECT_TRUE(table.usedBackupGpt) << damage.what;
    ASSERT_EQ(table.partitions.size(), 2u) << damage.what;
    EXPECT_EQ(table.partitions[1].startLba, 10240u) << damage.what;
  }
}

TEST_F(GptDisk, BothHeadersDamagedIsNoTable) {
  bytes_[512] ^= 0xFF;                       // primary signature
  // The backup header lies in the last sector of the disk, so its CRC field starts 16 bytes into
  // that sector.
  bytes_[bytes_.size() - 512 + 16] ^= 0x01;  // backup CRC
  PartitionTable table;
  EXPECT_EQ(readTable(bytes_, table), EFI_NOT_FOUND);
  EXPECT_TRUE(table.partitions.empty());
}

TEST_F(GptDisk, HardDriveNodeCarriesThePartition) {
  PartitionTable table;
  ASSERT_EQ(readTable(bytes_, table), EFI_SUCCESS);
  const DevicePathBytes node = makeHardDriveNode(table.partitions[0]);
  // 4 bytes of header, 4 for the number, 8 each for start and size, 16 for the signature and 2 for
  // the two type bytes make 42.
  ASSERT_EQ(node.size(), 42u);
  EXPECT_EQ(node[0], MEDIA_DEVICE_PATH);
  EXPECT_EQ(node[1], MEDIA_HARDDRIVE_DP);
  EXPECT_EQ(readLe16(&node[2]), 42u);
  EXPECT_EQ(readLe32(&node[4]), 1u);
  EXPECT_EQ(readLe64(&node[8]), 2048u);
  EXPECT_EQ(readLe64(&node[16]), 8192u);
  EXPECT_EQ(std::memcmp(&node[24], guidBytes(kEspGuid).data(), 16), 0);
  EXPECT_EQ(node[40], 2);
  EXPECT_EQ(node[41], 2);
}

class MbrDisk : public ::testing::Test {
 protected:
  bool partition(const std::string& script) {
    // The shell's printf turns each \n into a line break, which is why the callers double the
    // backslash. A script must not contain a single quote or a percent sign.
    return image_.run("printf '" + script + "' | sfdisk --no-reread --no-tell-kernel {} >/dev/null");
  }

  ScratchImage image_{kDiskBytes};
};

TEST_F(MbrDisk, ReadsPrimaryAndLogicalPartitions) {
  ASSERT_TRUE(partition(
      "label: dos\\nlabel-id: 0x12345678\\n"
      "start=2048, size=4096, type=c\\nstart=6144, size=4096, type=83\\n"
      "start=10240, size=12288, type=5\\nstart=12288, size=2048, type=83\\nstart=16384, size=2048, type=7\\n"))
      << image_.lastOutput();
  const std::vector<uint8_t> bytes = image_.bytes();
  PartitionTable table;
  ASSERT_EQ(readTable(bytes, table), EFI_SUCCESS);
  EXPECT_EQ(table.kind, PartitionTable::Kind::Mbr);
  // The script has five lines, but the type 5 entry is only the extended container and is not
  // listed. Logical partitions count from 5, hence the numbers 1, 2, 5 and 6.
  ASSERT_EQ(table.partitions.size(), 4u);
  struct Expected {
    uint32_t number;
    uint64_t start, size;
    uint8_t osType;
  };
  const Expected expected[] = {
      {1, 2048, 4096, 0x0C}, {2, 6144, 4096, 0x83}, {5, 12288, 2048, 0x83}, {6, 16384, 2048, 0x07}};
  for (size_t i = 0; i < 4; ++i) {
    const Partition& p = table.partitions[i];
    EXPECT_EQ(p.number, expected[i].number);
    EXPECT_EQ(p.startLba, expected[i].start);
    EXPECT_EQ(p.sizeLba, expected[i].size);
    EXPECT_EQ(p.osType, expected[i].osType);
    EXPECT_EQ(p.mbrType, 1);
    EXPECT_EQ(p.signatureType, 1);
    // The disk's label-id is the signature, little-endian in the first four bytes.
    EXPECT_EQ(readLe32(p.signature.data()), 0x12345678u);
  }
}

TEST_F(MbrDisk, ImpossibleTablesAreNoTable) {
  ASSERT_TRUE(partition("label: dos\\nstart=2048, size=4096, type=c\\nstart=8192, size=4096, type=83\\n"));
  const std::vector<uint8_t> good = image_.bytes();
  struct Case {
    const char* what;
    size_t offset;
    uint32_t value;
  };
  // The table starts at byte 446 with 16 bytes an entry, so 446 + 16 is the second entry, with its
  // start at offset 8 and its size at 12. The first partition covers sectors 2048 to 6143, so a
  // start of 4000 falls inside it. A size of 0x100000 sectors is 512 MiB on a 16 MiB disk.
  const Case cases[] = {
      {"second partition overlaps the first", 446 + 16 + 8, 4000},
      {"second partition runs past the disk", 446 + 16 + 12, 0x100000},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = good;
    writeLe32(&bytes[c.offset], c.value);
    PartitionTable table;
    EXPECT_EQ(readTable(bytes, table), EFI_NOT_FOUND) << c.what;
  }
  std::vector<uint8_t> unsigned_ = good;
  // Breaks the 55 AA boot signature, whose first byte is at 510. The entries are still good, but
  // must not be used.
  unsigned_[510] = 0;
  PartitionTable table;
  EXPECT_EQ(readTable(unsigned_, table), EFI_NOT_FOUND);
}

TEST_F(MbrDisk, ExtendedChainThatLoopsEnds) {
  ASSERT_TRUE(
      partition("label: dos\\nstart=2048, size=16384, type=5\\n"
                "start=4096, size=1024, type=83\\nstart=8192, size=1024, type=83\\nstart=12288, size=1024, type=83\\n"))
      << image_.lastOutput();
  std::vector<uint8_t> bytes = image_.bytes();
  // The second entry of an extended boot record, which points to the next record in the chain.
  auto link = [&](uint64_t ebrLba) { return &bytes[ebrLba * 512 + 446 + 16]; };
  // Links count from the start of the extended partition, 2048, and not from the record that holds
  // them. That is also why the first record's link can be copied unchanged into the third.
  const uint64_t second = 2048 + readLe32(link(2048) + 8);
  const uint64_t third = 2048 + readLe32(link(second) + 8);
  // The third record links back to the second.
  std::memcpy(link(third), link(2048), 16);
  PartitionTable table;
  ASSERT_EQ(readTable(bytes, table), EFI_SUCCESS);
  // The chain now runs first, second, third, second and so on. Each logical partition must be
  // listed once, as 5, 6 and 7.
  ASSERT_EQ(table.partitions.size(), 3u);
  EXPECT_EQ(table.partitions[2].number, 7u);
}

TEST(PartitionTable, ReadErrorsAndBadGeometryArePassedUp) {
  const std::vector<uint8_t> bytes(1024 * 1024, 0);
  PartitionTable table;
  auto failing = [](uint64_t, std::span<uint8_t>) -> EFI_STATUS { return EFI_NO_MEDIA; };
  // Three different failures: the reader's own status comes back unchanged, a block size of 500 is
  // refused, and a disk of zeros reads well but holds no table.
  EXPECT_EQ(readPartitionTable({512, 2047}, failing, table), EFI_NO_MEDIA);
  EXPECT_EQ(readPartitionTable({500, 2047}, bufferReader(bytes), table), EFI_INVALID_PARAMETER);
  EXPECT_EQ(readPartitionTable({512, 2047}, bufferReader(bytes), table), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace qx::host
