#pragma once
// A FAT12, FAT16 or FAT32 volume read from a partition or a whole disk:
// the boot sector's parameters, the allocation table, directories with long
// names, and file data along cluster chains. Read-only. Every byte is outside
// data: a damaged boot sector, table or directory gives a status, never a
// read beyond the volume or an endless walk.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <uefi/Base.h>

#include "host/partition/DiskReader.h"

namespace qx::host {

enum class FatType { Fat12, Fat16, Fat32 };

inline constexpr uint8_t kFatAttrReadOnly = 0x01;
inline constexpr uint8_t kFatAttrHidden = 0x02;
inline constexpr uint8_t kFatAttrSystem = 0x04;
inline constexpr uint8_t kFatAttrVolumeId = 0x08;
inline constexpr uint8_t kFatAttrDirectory = 0x10;
inline constexpr uint8_t kFatAttrArchive = 0x20;

// One directory entry (or the root directory, which has none).
struct FatEntry {
  std::u16string name;  // the long name when there is one, else the 8.3 name
  uint8_t attributes = 0;
  uint32_t firstCluster = 0;
  uint32_t size = 0;
  uint16_t createDate = 0, createTime = 0, accessDate = 0, writeDate = 0, writeTime = 0;
  bool isRoot = false;

  bool isDirectory() const { return isRoot || (attributes & kFatAttrDirectory) != 0; }
};

// The EFI_TIME of a FAT date and time (time zone unspecified); all zero for
// a zero date.
EFI_TIME fatTimeToEfi(uint16_t date, uint16_t time);

class FatVolume {
 public:
  // Longest directory the reader accepts: the format's own limit of 65536 entries.
  static constexpr size_t kMaxDirectoryEntries = 65536;

  // Reads the boot sector of a volume of `volumeBytes` bytes.
  // EFI_UNSUPPORTED: no FAT boot sector (signature, jump, sector size or
  // cluster size wrong). EFI_VOLUME_CORRUPTED: FAT parameters that do not fit
  // together or the volume (table too small, areas past the end, a FAT32
  // root cluster out of range). A read error is returned as it came.
  static EFI_STATUS mount(ReadBytes read, uint64_t volumeBytes, std::unique_ptr<FatVolume>& volume);

  FatType type() const { return type_; }
  uint64_t volumeBytes() const { return uint64_t{clusterCount_} * clusterBytes_; }
  // Free clusters times the cluster size; a table that cannot be read counts as full.
  uint64_t freeBytes();
  // The label of the root directory's volume entry, else of the boot sector,
  // trailing spaces removed; empty for none ("NO NAME").
  std::u16string label();

  FatEntry root() const;

  // The entries of a directory in their on-disk order, "." and ".." included,
  // deleted entries, long-name parts and the volume label left out.
  // EFI_INVALID_PARAMETER for a file; EFI_VOLUME_CORRUPTED for a broken
  // cluster chain or a directory past kMaxDirectoryEntries.
  EFI_STATUS readDirectory(const FatEntry& directory, std::vector<FatEntry>& entries);

  // Follows a path of '\'-separated names from `start` (a leading '\' starts
  // at the root; "." and ".." work, ".." of the root is the root). Names
  // match their long or short form without regard to case.
  // EFI_NOT_FOUND for a missing name or a name below a file, else the
  // statuses of readDirectory.
  EFI_STATUS resolve(const FatEntry& start, std::u16string_view path, FatEntry& found);

  // Reads up to buffer.size() bytes of a file from `offset`; *done says how
  // many (0 at or beyond the end). EFI_VOLUME_CORRUPTED when the cluster chain
  // is shorter than the file or broken.
  EFI_STATUS readFile(const FatEntry& file, uint64_t offset, std::span<uint8_t> buffer, size_t& done);

 private:
  FatVolume() = default;

  // The next cluster of a chain, or 0 at its end; EFI_VOLUME_CORRUPTED for a
  // free, bad or out-of-range link.
  EFI_STATUS nextCluster(uint32_t cluster, uint32_t& next);
  EFI_STATUS fatEntry(uint32_t cluster, uint32_t& value);
  EFI_STATUS clusterChain(uint32_t first, std::vector<uint32_t>& chain);
  EFI_STATUS readDirectoryBytes(const FatEntry& directory, std::vector<uint8_t>& bytes);
  EFI_STATUS readSectorCached(uint64_t sector, const std::vector<uint8_t>*& data);
  bool validCluster(uint32_t cluster) const { return cluster >= 2 && cluster < clusterCount_ + 2; }
  uint64_t clusterOffset(uint32_t cluster) const {
    return firstDataSector_ * bytesPerSector_ + uint64_t{cluster - 2} * clusterBytes_;
  }

  ReadBytes read_;
  FatType type_ = FatType::Fat12;
  uint32_t bytesPerSector_ = 512;
  uint32_t clusterBytes_ = 512;
  uint64_t fatStartSector_ = 0;
  uint64_t fatSectors_ = 0;
  uint64_t rootDirSector_ = 0;   // FAT12/16
  uint32_t rootEntryCount_ = 0;  // FAT12/16
  uint32_t rootCluster_ = 0;     // FAT32
  uint64_t firstDataSector_ = 0;
  uint32_t clusterCount_ = 0;
  std::u16string bootSectorLabel_;
  std::unordered_map<uint64_t, std::vector<uint8_t>> fatCache_;
};

}  // namespace qx::host
