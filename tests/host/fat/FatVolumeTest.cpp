/*
 * Makes FAT images, mounts them from memory and reads them back through FatVolume. FatFlavour runs
 * the same lookups and reads on FAT12, FAT16 and FAT32, while DamagedFat changes a few bytes of a
 * good FAT16 image and expects a definite error status. File contents come from pattern(), so the
 * expected bytes can be computed again at any offset.
 */
#include "host/fat/FatVolume.h"

#include <gtest/gtest.h>

#include "host/common/LittleEndian.h"
#include "tests/support/ScratchImage.h"

namespace qx::host {
namespace {

using qx::test::bufferReader;
using qx::test::ScratchImage;

// i * 7 alone repeats every 256 bytes, so swapped sectors would go unnoticed. The term i / 251
// shifts it: byte 0 is 0, byte 256 is 1792 + 1, which is 1 after the cast, and byte 512 is 2.
std::vector<uint8_t> pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return bytes;
}

struct Flavour {
  const char* name;
  uint64_t bytes;
  const char* options;
  FatType type;
};

// A volume of each width with a long-named file spanning many clusters in a
// nested folder, a short-named file and a label.
class FatFlavour : public ::testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override {
    image_ = std::make_unique<ScratchImage>(GetParam().bytes);
    ASSERT_TRUE(image_->format(std::string(GetParam().options) + " -n QXVOL")) << image_->lastOutput();
    ASSERT_TRUE(image_->addFile("::/EFI/BOOT/BOOTX64.EFI", pattern(70000))) << image_->lastOutput();
    ASSERT_TRUE(image_->addFile("::/EFI/qx/A Long File Name.txt", {'h', 'i'})) << image_->lastOutput();
    // Taken only after the files are added, since the mount works on this copy and not on the
    // image file.
    bytes_ = image_->bytes();
    ASSERT_EQ(FatVolume::mount(bufferReader(bytes_), bytes_.size(), volume_), EFI_SUCCESS);
  }

  std::unique_ptr<ScratchImage> image_;
  // Declared before volume_, so it is destroyed after the volume mounted from it.
  std::vector<uint8_t> bytes_;
  std::unique_ptr<FatVolume> volume_;
};

TEST_P(FatFlavour, MountsOpensByPathAndReads) {
  EXPECT_EQ(volume_->type(), GetParam().type);
  EXPECT_EQ(volume_->label(), u"QXVOL");
  EXPECT_GT(volume_->freeBytes(), 0u);
  EXPECT_LT(volume_->freeBytes(), volume_->volumeBytes());

  FatEntry file;
  ASSERT_EQ(volume_->resolve(volume_->root(), u"\\efi\\boot\\bootx64.efi", file), EFI_SUCCESS);
  EXPECT_FALSE(file.isDirectory());
  EXPECT_EQ(file.name, u"BOOTX64.EFI");
  ASSERT_EQ(file.size, 70000u);
  // Larger than the file, so done has to report the 70000 bytes that exist and not the 80000 asked
  // for.
  std::vector<uint8_t> content(80000);
  size_t done = 0;
  ASSERT_EQ(volume_->readFile(file, 0, content, done), EFI_SUCCESS);
  ASSERT_EQ(done, 70000u);
  content.resize(done);
  EXPECT_EQ(content, pattern(70000));

  // A read across a cluster boundary from the middle.
  std::vector<uint8_t> piece(3000);
  ASSERT_EQ(volume_->readFile(file, 60000, piece, done), EFI_SUCCESS);
  EXPECT_EQ(done, 3000u);
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), pattern(70000).begin() + 60000));
  // Reading exactly at the end is no error; it succeeds with 0 bytes.
  ASSERT_EQ(volume_->readFile(file, 70000, piece, done), EFI_SUCCESS);
  EXPECT_EQ(done, 0u);

  FatEntry longNamed;
  // Without a leading backslash the path starts at the folder given. It also goes up and down
  // again and differs in case from the stored names, while the entry found keeps the stored
  // spelling.
  ASSERT_EQ(volume_->resolve(volume_->root(), u"EFI\\QX\\..\\qx\\.\\a long file name.TXT", longNamed), EFI_SUCCESS);
  EXPECT_EQ(longNamed.name, u"A Long File Name.txt");
  EXPECT_EQ(longNamed.size, 2u);
  EXPECT_NE(longNamed.writeDate, 0u);

  FatEntry folder, up;
  ASSERT_EQ(volume_->resolve(volume_->root(), u"\\EFI", folder), EFI_SUCCESS);
  EXPECT_TRUE(folder.isDirectory());
  // By FAT convention the .. entry of a folder right below the root holds cluster 0, which is no
  // data cluster, so it must be turned into the root.
  ASSERT_EQ(volume_->resolve(folder, u"..", up), EFI_SUCCESS);
  EXPECT_TRUE(up.isRoot);
  std::vector<FatEntry> entries;
  ASSERT_EQ(volume_->readDirectory(folder, entries), EFI_SUCCESS);
  std::vector<std::u16string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u".", u"..", u"BOOT", u"qx"}));

  FatEntry missing;
  EXPECT_EQ(volume_->resolve(volume_->root(), u"\\EFI\\nothing", missing), EFI_NOT_FOUND);
  // A path that goes on below a file is reported as not found, not as a damaged volume.
  EXPECT_EQ(volume_->resolve(volume_->root(), u"\\EFI\\BOOT\\BOOTX64.EFI\\x", missing), EFI_NOT_FOUND);
}

// FAT32 needs at least 65525 clusters. One sector per cluster gives about 40 MiB / 512 = 81920,
// less the tables; two sectors would halve that and fall below the limit.
INSTANTIATE_TEST_SUITE_P(Widths, FatFlavour,
                         ::testing::Values(Flavour{"fat12", 2 * 1024 * 1024, "-F 12", FatType::Fat12},
                                           Flavour{"fat16", 20 * 1024 * 1024, "-F 16", FatType::Fat16},
                                           Flavour{"fat32", 40 * 1024 * 1024, "-F 32 -s 1", FatType::Fat32}),
                         [](const auto& info) { return std::string(info.param.name); });

class DamagedFat : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(image_.format("-F 16 -s 1 -n QXVOL")) << image_.lastOutput();
    ASSERT_TRUE(image_.addFile("::/EFI/BOOT/BOOTX64.EFI", pattern(20000)));
    bytes_ = image_.bytes();
  }

  // The boot sector's numbers, for placing damage.
  uint32_t reserved() const { return readLe16(&bytes_[14]); }
  uint32_t fatBytes() const { return readLe16(&bytes_[22]) * 512u; }
  // The FAT16 root directory follows the reserved sectors and both copies of the table. The 2 and
  // the 512 are fixed here, so this holds for images with two tables and 512-byte sectors.
  uint32_t rootDirOffset() const { return (reserved() + 2 * readLe16(&bytes_[22])) * 512u; }

  // Mounts afresh on each call, so it sees the current bytes_, and returns the first error on the
  // way. When the mount or the lookup fails, content keeps what it held before.
  EFI_STATUS readBoot(std::vector<uint8_t>& content) {
    std::unique_ptr<FatVolume> volume;
    EFI_STATUS status = FatVolume::mount(bufferReader(bytes_), bytes_.size(), volume);
    if (EFI_ERROR(status)) return status;
    FatEntry file;
    status = volume->resolve(volume->root(), u"\\EFI\\BOOT\\BOOTX64.EFI", file);
    if (EFI_ERROR(status)) return status;
    content.assign(file.size, 0);
    size_t done = 0;
    return volume->readFile(file, 0, content, done);
  }

  ScratchImage image_{8 * 1024 * 1024};
  std::vector<uint8_t> bytes_;
};

TEST_F(DamagedFat, BootSectorProblems) {
  struct Case {
    const char* what;
    size_t offset;
    uint8_t value;
    EFI_STATUS expected;
  };
  // Unsupported means the sector is not taken for FAT at all; corrupted means it is, but its
  // numbers contradict each other. Byte 12 is the high half of the sector size 0x0200, so clearing
  // it gives 0. Byte 22 leaves a table of one sector, room for 256 entries, where the 8 MiB image
  // has some 16000 clusters.
  const Case cases[] = {
      {"no boot signature", 510, 0x00, EFI_UNSUPPORTED},
      {"no jump", 0, 0x00, EFI_UNSUPPORTED},
      {"sector size 0", 12, 0x00, EFI_UNSUPPORTED},
      {"cluster size 3", 13, 0x03, EFI_UNSUPPORTED},
      {"no FATs", 16, 0x00, EFI_VOLUME_CORRUPTED},
      {"table far too small", 22, 0x01, EFI_VOLUME_CORRUPTED},
      {"volume larger than its partition", 20, 0xFF, EFI_VOLUME_CORRUPTED},
  };
  const std::vector<uint8_t> good = bytes_;
  for (const Case& c : cases) {
    bytes_ = good;
    bytes_[c.offset] = c.value;
    // The count is two bytes from offset 19. 65535 sectors are almost 32 MiB, four times the size
    // of the image.
    if (c.offset == 20) bytes_[19] = 0xFF;  // 16-bit total sectors 0xFFFF
    std::unique_ptr<FatVolume> volume;
    EXPECT_EQ(FatVolume::mount(bufferReader(bytes_), bytes_.size(), volume), c.expected) << c.what;
    EXPECT_EQ(volume, nullptr) << c.what;
  }
}

TEST_F(DamagedFat, BrokenChainsAreCorruptedNotEndless) {
  std::vector<uint8_t> content;
  // Shows that the undamaged image reads correctly, so the failures below come from the damage.
  ASSERT_EQ(readBoot(content), EFI_SUCCESS);
  ASSERT_EQ(content, pattern(20000));

  // The file's entry: find its first cluster in the BOOT directory through the volume.
  std::unique_ptr<FatVolume> volume;
  ASSERT_EQ(FatVolume::mount(bufferReader(bytes_), bytes_.size(), volume), EFI_SUCCESS);
  FatEntry file;
  ASSERT_EQ(volume->resolve(volume->root(), u"\\EFI\\BOOT\\BOOTX64.EFI", file), EFI_SUCCESS);
  const uint32_t first = file.firstCluster;
  const std::vector<uint8_t> good = bytes_;
  // A FAT16 link takes 2 bytes, so the link of cluster 10 would lie 20 bytes into the table. Only
  // the first copy of the table is changed.
  const size_t link = reserved() * 512u + first * 2u;

  struct Case {
    const char* what;
    uint16_t value;
  };
  // 0xFFFF is the regular end mark, but the 20000-byte file needs 40 clusters of 512 bytes, so a
  // chain that ends after the first is too short for its size.
  for (const Case& c :
       {Case{"chain loops onto itself", static_cast<uint16_t>(first)}, Case{"link to a free cluster", 0},
        Case{"link past the volume", 0xFFF0}, Case{"chain ends early", 0xFFFF}}) {
    bytes_ = good;
    writeLe16(&bytes_[link], c.value);
    EXPECT_EQ(readBoot(content), EFI_VOLUME_CORRUPTED) << c.what;
  }

  // A directory whose chain loops: its listing fails, nothing hangs.
  bytes_ = good;
  FatEntry efi;
  // Looked up while the bytes are intact again, because the folder's cluster number is needed to
  // place the damage.
  ASSERT_EQ(volume->resolve(volume->root(), u"\\EFI", efi), EFI_SUCCESS);
  writeLe16(&bytes_[reserved() * 512u + efi.firstCluster * 2u], static_cast<uint16_t>(efi.firstCluster));
  // The lookup of BOOT has to fail although its own entry is untouched, since the folder holding
  // it cannot be listed to its end.
  EXPECT_EQ(readBoot(content), EFI_VOLUME_CORRUPTED);
}

TEST_F(DamagedFat, DirectoryEntryProblems) {
  // Root entries: the label, then the EFI folder (long-name parts may precede it).
  const std::vector<uint8_t> good = bytes_;
  // 0 can serve as the mark for not found, because the boot sector lies there and never a root
  // entry.
  size_t efiEntry = 0;
  for (size_t offset = rootDirOffset(); offset < rootDirOffset() + 512 * 32; offset += 32) {
    // Short names are stored as 8 + 3 characters without a dot, padded with spaces, so EFI is
    // followed by eight of them.
    if (std::equal(bytes_.begin() + offset, bytes_.begin() + offset + 11, "EFI        ")) {
      efiEntry = offset;
      break;
    }
  }
  ASSERT_NE(efiEntry, 0u);
  std::vector<uint8_t> content;

  // Offset 26 holds the low half of the first cluster. 0x7FFF is 32767, about twice the number of
  // clusters in the image.
  writeLe16(&bytes_[efiEntry + 26], 0x7FFF);  // folder cluster past the volume
  EXPECT_EQ(readBoot(content), EFI_VOLUME_CORRUPTED);

  bytes_ = good;
  bytes_[efiEntry] = 0xE5;  // deleted
  EXPECT_EQ(readBoot(content), EFI_NOT_FOUND);

  bytes_ = good;
  // Offset 11 is the attribute byte; without the directory bit the path cannot go on below this
  // entry.
  bytes_[efiEntry + 11] = kFatAttrArchive;  // the folder turned into a file
  EXPECT_EQ(readBoot(content), EFI_NOT_FOUND);
}

// The date packs years since 1980, month and day: 44 + 1980 = 2024. Seconds are stored in steps of
// two, so 29 stands for 58.
TEST(FatTime, DateAndTimeFields) {
  // 2024-03-15 13:45:58
  const EFI_TIME time = fatTimeToEfi(static_cast<uint16_t>((44 << 9) | (3 << 5) | 15),
                                     static_cast<uint16_t>((13 << 11) | (45 << 5) | 29));
  EXPECT_EQ(time.Year, 2024);
  EXPECT_EQ(time.Month, 3);
  EXPECT_EQ(time.Day, 15);
  EXPECT_EQ(time.Hour, 13);
  EXPECT_EQ(time.Minute, 45);
  EXPECT_EQ(time.Second, 58);
  // A zero date means that none was recorded, so the year stays 0 instead of becoming 1980.
  EXPECT_EQ(fatTimeToEfi(0, 0).Year, 0);
}

}  // namespace
}  // namespace qx::host
