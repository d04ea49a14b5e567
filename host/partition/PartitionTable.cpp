/*
 * Turns the first blocks of a disk into a list of partitions, GPT or MBR. Block 0 decides: without
 * the 55 AA signature there is no table, a protective entry leads to the GPT headers, and
 * otherwise the four MBR slots are read along with any chain of logical partitions. Disk access
 * goes through one bounds-checked reader, whose EFI_NOT_FOUND for a block outside the disk is kept
 * apart from device errors: the first means a damaged structure, the second ends the whole read.
 */
#include "host/partition/PartitionTable.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "host/common/LittleEndian.h"
#include "host/core/Crc32.h"

namespace qx::host {
namespace {

constexpr size_t kMbrEntryOffset = 446;
constexpr size_t kMbrEntrySize = 16;
constexpr size_t kMbrDiskSignatureOffset = 440;
constexpr uint8_t kProtectiveMbrType = 0xEE;
constexpr size_t kGptHeaderMinSize = 92;
constexpr size_t kGptEntryMinSize = 128;
// Far beyond the 128 entries every tool writes, and small enough that a
// header lying about its array cannot make the reader allocate much.
constexpr uint64_t kMaxGptArrayBytes = 1u << 20;
constexpr unsigned kMaxLogicalPartitions = 128;

struct MbrEntry {
  uint8_t osType;
  uint32_t startLba;
  uint32_t sizeLba;
};

// The block must hold at least 512 bytes: slot 3 starts at 446 + 48 = 494 and ends right before
// the signature at 510.
MbrEntry mbrEntry(const std::vector<uint8_t>& block, unsigned slot) {
  const uint8_t* entry = block.data() + kMbrEntryOffset + slot * kMbrEntrySize;
  return {entry[4], readLe32(entry + 8), readLe32(entry + 12)};
}

bool hasBootSignature(const std::vector<uint8_t>& block) { return block[510] == 0x55 && block[511] == 0xAA; }

// Whether two runs of blocks share any block.
bool overlaps(uint64_t startA, uint64_t sizeA, uint64_t startB, uint64_t sizeB) {
  // Runs are half-open, so neighbours do not collide: blocks 0 to 9 and a run starting at 10 give
  // 0 + 10 <= 10.
  return !(startA + sizeA <= startB || startB + sizeB <= startA);
}

bool isZero(const uint8_t* bytes, size_t size) {
  return std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; });
}

// Keeps references only, so the geometry and the read function must outlive it.
class Reader {
 public:
  Reader(const DiskGeometry& disk, const ReadBytes& read) : disk_(disk), read_(read) {}

  const DiskGeometry& disk() const { return disk_; }

  EFI_STATUS block(uint64_t lba, std::vector<uint8_t>& out) const { return blocks(lba, 1, out); }

  EFI_STATUS blocks(uint64_t lba, uint64_t count, std::vector<uint8_t>& out) const {
    // Testing lba first keeps the subtraction from wrapping. With lastBlock 99, a read at 98 may
    // take 99 - 98 + 1 = 2 blocks.
    if (lba > disk_.lastBlock || count > disk_.lastBlock - lba + 1) return EFI_NOT_FOUND;
    out.assign(count * disk_.blockSize, 0);
    return read_(lba * disk_.blockSize, out);
  }

 private:
  const DiskGeometry& disk_;
  const ReadBytes& read_;
};

// --- GPT ---------------------------------------------------------------------

struct GptHeader {
  uint64_t myLba, alternateLba, firstUsable, lastUsable, entryLba;
  uint32_t entryCount, entrySize, entryArrayCrc;
};

// A header that passes every check of the format, with its entry array read;
// nullopt for a damaged one. A read error is passed up through `status`.
std::optional<GptHeader> readGptHeader(const Reader& reader, uint64_t lba, std::vector<uint8_t>& entries,
                                       EFI_STATUS& status) {
  std::vector<uint8_t> block;
  status = reader.block(lba, block);
  // A disk too small to have this block simply has no header there; the buffer then stays empty
  // and the next line gives up without an error.
  if (status == EFI_NOT_FOUND) status = EFI_SUCCESS;
  if (EFI_ERROR(status) || block.empty()) return std::nullopt;
  const uint8_t* h = block.data();
  if (std::memcmp(h, "EFI PART", 8) != 0) return std::nullopt;
  const uint32_t headerSize = readLe32(h + 12);
  // The upper bound matters as much as the lower one, since the copy below takes headerSize bytes
  // out of a single block.
  if (headerSize < kGptHeaderMinSize || headerSize > reader.disk().blockSize) return std::nullopt;
  const uint32_t storedCrc = readLe32(h + 16);
  std::vector<uint8_t> copy(h, h + headerSize);
  // The header's checksum is computed with its own field set to zero, hence the copy.
  writeLe32(copy.data() + 16, 0);
  if (crc32(copy.data(), copy.size()) != storedCrc) return std::nullopt;

  GptHeader header{readLe64(h + 24), readLe64(h + 32), readLe64(h + 40), readLe64(h + 48),
                   readLe64(h + 72), readLe32(h + 80), readLe32(h + 84), readLe32(h + 88)};
  const uint64_t last = reader.disk().lastBlock;
  // A header records where it lives, so one copied to another block is refused even though its
  // checksum holds.
  if (header.myLba != lba) return std::nullopt;
  if (header.firstUsable > header.lastUsable || header.lastUsable > last) return std::nullopt;
  // The entry size is 128 x 2^n.
  if (header.entrySize < kGptEntryMinSize || (header.entrySize & (header.entrySize - 1)) != 0) return std::nullopt;
  // Widened before multiplying: both factors are 32-bit values from the disk, and a wrapped
  // product could slip under the size limit.
  const uint64_t arrayBytes = uint64_t{header.entryCount} * header.entrySize;
  if (arrayBytes > kMaxGptArrayBytes) return std::nullopt;
  // Rounds up to whole blocks: 128 entries of 128 bytes are 16384 bytes, 32 blocks of 512 or 4 of
  // 4096.
  const uint64_t arrayBlocks = (arrayBytes + reader.disk().blockSize - 1) / reader.disk().blockSize;
  if (header.entryLba > last || arrayBlocks > last - header.entryLba + 1) return std::nullopt;

  status = reader.blocks(header.entryLba, arrayBlocks, entries);
  if (EFI_ERROR(status)) return std::nullopt;
  // Cuts off the padding of the last block, which the array checksum does not cover.
  entries.resize(arrayBytes);
  if (crc32(entries.data(), entries.size()) != header.entryArrayCrc) return std::nullopt;
  return header;
}

void collectGptPartitions(const GptHeader& header, const std::vector<uint8_t>& entries, PartitionTable& table) {
  for (uint32_t index = 0; index < header.entryCount; ++index) {
    const uint8_t* entry = entries.data() + size_t{index} * header.entrySize;
    if (isZero(entry, 16)) continue;  // unused slot
    const uint64_t start = readLe64(entry + 32);
    const uint64_t end = readLe64(entry + 40);
    // An entry outside the usable area is skipped, as firmware skips it.
    if (start > end || start < header.firstUsable || end > header.lastUsable) continue;
    Partition partition;
    // The number comes from the slot, not from the position in the list, so skipped slots leave
    // gaps and later partitions keep their numbers.
    partition.number = index + 1;
    partition.startLba = start;
    // The last block is inclusive on disk: 2048 to 4095 is 2048 blocks.
    partition.sizeLba = end - start + 1;
    partition.mbrType = 2;
    partition.signatureType = 2;
    std::memcpy(partition.signature.data(), entry + 16, 16);
    partition.typeGuid = readLeGuid(entry);
    partition.attributes = readLe64(entry + 48);
    // The name is at most 36 UTF-16 units, bytes 56 to 127, and ends early at a zero. The minimum
    // entry size keeps this inside the entry.
    for (size_t offset = 56; offset + 2 <= 128; offset += 2) {
      const char16_t c = readLe16(entry + offset);
      if (c == 0) break;
      partition.name.push_back(c);
    }
    table.partitions.push_back(std::move(partition));
  }
  // Two entries claiming the same blocks cannot both be trusted: drop both.
  auto& parts = table.partitions;
  // Entries are marked first and removed afterwards, so that a chain is caught whole: if A
  // overlaps B and B overlaps C, all three go, even when A and C are apart.
  std::vector<bool> overlapping(parts.size(), false);
  for (size_t a = 0; a < parts.size(); ++a) {
    for (size_t b = a + 1; b < parts.size(); ++b) {
      if (overlaps(parts[a].startLba, parts[a].sizeLba, parts[b].startLba, parts[b].sizeLba)) {
        overlapping[a] = overlapping[b] = true;
      }
    }
  }
  std::vector<Partition> kept;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (!overlapping[i]) kept.push_back(std::move(parts[i]));
  }
  parts = std::move(kept);
}

// Tries the header at block 1, then the backup in the last block. Only a missing or damaged
// primary leads to the backup; a device error is returned at once.
EFI_STATUS readGpt(const Reader& reader, PartitionTable& table) {
  std::vector<uint8_t> entries;
  EFI_STATUS status = EFI_SUCCESS;
  auto header = readGptHeader(reader, 1, entries, status);
  if (EFI_ERROR(status)) return status;
  if (!header) {
    header = readGptHeader(reader, reader.disk().lastBlock, entries, status);
    if (EFI_ERROR(status)) return status;
    if (!header) return EFI_NOT_FOUND;
    table.usedBackupGpt = true;
  }
  table.kind = PartitionTable::Kind::Gpt;
  collectGptPartitions(*header, entries, table);
  return EFI_SUCCESS;
}

// --- MBR ---------------------------------------------------------------------

Partition mbrPartition(uint32_t number, uint64_t start, uint64_t size, uint8_t osType,
                       const std::vector<uint8_t>& mbr) {
  Partition partition;
  partition.number = number;
  partition.startLba = start;
  partition.sizeLba = size;
  partition.mbrType = 1;
  partition.signatureType = 1;
  partition.osType = osType;
  // The signature is taken from block 0 for logical partitions too, which is why their reader is
  // handed the MBR besides the boot records it walks.
  std::memcpy(partition.signature.data(), mbr.data() + kMbrDiskSignatureOffset, 4);
  return partition;
}

// Follows the chain of extended boot records. A damaged link ends the chain;
// the logical partitions found before it stay.
EFI_STATUS readLogicalPartitions(const Reader& reader, const MbrEntry& extended, const std::vector<uint8_t>& mbr,
                                 PartitionTable& table) {
  const uint64_t extendedEnd = uint64_t{extended.startLba} + extended.sizeLba;
  uint64_t ebrLba = extended.startLba;
  std::set<uint64_t> visited;
  // Numbers 1 to 4 belong to the MBR slots, so logical partitions count from 5.
  uint32_t number = 5;
  // The number grows only when a partition is stored, so the visited set is what ends a loop of
  // links through empty records.
  while (number < 5 + kMaxLogicalPartitions && visited.insert(ebrLba).second) {
    std::vector<uint8_t> ebr;
    EFI_STATUS status = reader.block(ebrLba, ebr);
    if (status == EFI_NOT_FOUND) break;
    if (EFI_ERROR(status)) return status;
    if (ebr.size() < 512 || !hasBootSignature(ebr)) break;
    const MbrEntry logical = mbrEntry(ebr, 0);
    const MbrEntry next = mbrEntry(ebr, 1);
    if (logical.osType != 0 && logical.sizeLba != 0) {
      // The two links have different bases: a partition counts from its own boot record, the next
      // record from the start of the extended partition. With that at 1000, a next value of 500
      // gives a record at 1500, and a start of 63 there gives block 1563.
      const uint64_t start = ebrLba + logical.startLba;
      // A start of 0 would lay the partition over its own boot record.
      if (logical.startLba == 0 || start + logical.sizeLba > extendedEnd) break;
      table.partitions.push_back(mbrPartition(number++, start, logical.sizeLba, logical.osType, mbr));
    }
    if (next.osType == 0 || next.sizeLba == 0 || next.startLba == 0) break;
    ebrLba = uint64_t{extended.startLba} + next.startLba;
    if (ebrLba >= extendedEnd) break;
  }
  return EFI_SUCCESS;
}

// The first pass checks all slots before anything is stored, and one entry that leaves the disk or
// overlaps another rejects the whole table. Four empty slots still succeed, as an MBR without
// partitions.
EFI_STATUS readMbr(const Reader& reader, const std::vector<uint8_t>& mbr, PartitionTable& table) {
  std::vector<MbrEntry> used;
  const uint64_t blocks = reader.disk().lastBlock + 1;
  for (unsigned slot = 0; slot < 4; ++slot) {
    const MbrEntry entry = mbrEntry(mbr, slot);
    if (entry.osType == 0 || entry.sizeLba == 0) continue;
    if (uint64_t{entry.startLba} + entry.sizeLba > blocks) return EFI_NOT_FOUND;
    for (const MbrEntry& other : used) {
      if (overlaps(entry.startLba, entry.sizeLba, other.startLba, other.sizeLba)) return EFI_NOT_FOUND;
    }
    used.push_back(entry);
  }
  table.kind = PartitionTable::Kind::Mbr;
  for (unsigned slot = 0; slot < 4; ++slot) {
    const MbrEntry entry = mbrEntry(mbr, slot);
    if (entry.osType == 0 || entry.sizeLba == 0) continue;
    if (isExtendedPartitionType(entry.osType)) {
      EFI_STATUS status = readLogicalPartitions(reader, entry, mbr, table);
      if (EFI_ERROR(status)) return status;
      // The extended partition itself is not listed, only what its chain holds.
      continue;
    }
    table.partitions.push_back(mbrPartition(slot + 1, entry.startLba, entry.sizeLba, entry.osType, mbr));
  }
  // Logical partitions were added when their slot came up: with the extended one in slot 2, the
  // order 1, 5, 6, 3 becomes 1, 3, 5, 6.
  std::stable_sort(table.partitions.begin(), table.partitions.end(),
                   [](const Partition& a, const Partition& b) { return a.number < b.number; });
  return EFI_SUCCESS;
}

}  // namespace

bool isExtendedPartitionType(uint8_t osType) { return osType == 0x05 || osType == 0x0F || osType == 0x85; }

// The table is cleared first but may be partly filled when a later read fails, so callers must go
// by the status.
EFI_STATUS readPartitionTable(const DiskGeometry& disk, const ReadBytes& read, PartitionTable& table) {
  table = PartitionTable{};
  // A block of at least 512 bytes is what lets the signature and slot reads below go without
  // length checks.
  if (disk.blockSize < 512 || (disk.blockSize & (disk.blockSize - 1)) != 0) return EFI_INVALID_PARAMETER;
  const Reader reader(disk, read);
  std::vector<uint8_t> mbr;
  EFI_STATUS status = reader.block(0, mbr);
  if (EFI_ERROR(status)) return status;
  if (!hasBootSignature(mbr)) return EFI_NOT_FOUND;
  for (unsigned slot = 0; slot < 4; ++slot) {
    // One protective entry in any slot settles it: if both GPT headers fail, the MBR slots are not
    // used instead.
    if (mbrEntry(mbr, slot).osType == kProtectiveMbrType) return readGpt(reader, table);
  }
  return readMbr(reader, mbr, table);
}

}  // namespace qx::host
