/*
 * Reads FAT12, FAT16 and FAT32 volumes through a byte reader supplied by the caller. mount()
 * checks the boot sector, derives the layout and picks the FAT type, and the other methods build
 * on the numbers it has checked. File and directory contents are found through clusterChain(),
 * which follows the table by way of nextCluster() and fatEntry(), with the table's sectors kept in
 * a cache. resolve() reads one directory per path component and yields a FatEntry that readFile()
 * or readDirectory() takes.
 */
#include "host/fat/FatVolume.h"

#include <algorithm>
#include <cstring>

#include "host/common/LittleEndian.h"

namespace qx::host {
namespace {

constexpr size_t kDirEntrySize = 32;
constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kDeletedMarker = 0xE5;
constexpr uint32_t kFat32Mask = 0x0FFFFFFF;

// Folds only ASCII letters; other characters must match exactly in name comparisons.
char16_t foldCase(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool sameName(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) { return foldCase(x) == foldCase(y); });
}

std::u16string trimmedAscii(const uint8_t* bytes, size_t size, bool lowerCase) {
  size_t length = size;
  while (length > 0 && bytes[length - 1] == ' ') --length;
  std::u16string text;
  for (size_t i = 0; i < length; ++i) {
    char16_t c = bytes[i];
    if (lowerCase && c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    text.push_back(c);
  }
  return text;
}

// Joins the blank-padded 8+3 fields of a directory entry. Two bits of byte 12 tell that the base
// (0x08) or the extension (0x10) is shown in lower case: "README  TXT" gives "README.TXT" with
// neither bit and "readme.txt" with both.
std::u16string shortName(const uint8_t* entry) {
  uint8_t name[11];
  std::memcpy(name, entry, 11);
  if (name[0] == 0x05) name[0] = kDeletedMarker;  // a real leading 0xE5
  const uint8_t caseFlags = entry[12];
  std::u16string text = trimmedAscii(name, 8, (caseFlags & 0x08) != 0);
  const std::u16string extension = trimmedAscii(name + 8, 3, (caseFlags & 0x10) != 0);
  if (!extension.empty()) text += u"." + extension;
  return text;
}

// Rotates the 8-bit sum right by one and adds the next byte. It runs over the 11 name bytes as
// stored, before any 0x05 replacement, because long-name entries carry the checksum of those
// bytes.
uint8_t shortNameChecksum(const uint8_t* entry) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + entry[i]);
  return sum;
}

// Collects the long name spread over the entries before a short entry.
class LongNameAssembler {
 public:
  void reset() { parts_.clear(), expected_ = 0; }

  // Parts are stored last first, each with 13 characters. A name of 20 characters comes as order
  // bytes 0x42 and 0x01: the 0x40 bit starts a new run and gives the number of parts, and the
  // sequence then has to fall by one each time.
  void add(const uint8_t* entry) {
    const uint8_t order = entry[0];
    const unsigned sequence = order & 0x1F;
    if ((order & 0x40) != 0) {
      reset();
      expected_ = sequence;
      checksum_ = entry[13];
      // A gap, a repeated part or a different checksum drops the whole run, so pieces of two names
      // are never joined.
      parts_.assign(sequence, std::u16string());
    } else if (expected_ == 0 || sequence + 1 != expected_ || entry[13] != checksum_) {
      reset();
      return;
    }
    // Sequence numbers start at 1; a zero would index before the first part.
    if (sequence == 0) return reset();
    expected_ = sequence;
    std::u16string part;
    for (size_t offset : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30}) part.push_back(readLe16(entry + offset));
    parts_[sequence - 1] = part;
  }

  // The long name belonging to this short entry, or empty when the parts are
  // incomplete or were written for another entry.
  std::u16string take(const uint8_t* shortEntry) {
    std::u16string name;
    // The value 1 means that the part stored directly before the short entry was the first one, so
    // the run is complete.
    if (expected_ == 1 && !parts_.empty() && shortNameChecksum(shortEntry) == checksum_) {
      for (const auto& part : parts_) name += part;
      // A name that fills its last part exactly has no terminator and is kept whole.
      const size_t end = name.find(u'\0');
      if (end != std::u16string::npos) name.resize(end);
    }
    // Cleared in any case, so that a name cannot carry over to the next short entry.
    reset();
    return name;
  }

 private:
  std::vector<std::u16string> parts_;
  unsigned expected_ = 0;
  uint8_t checksum_ = 0;
};

}  // namespace

// Unpacks the year since 1980, month and day from 7, 4 and 5 bits, and hours, minutes and
// two-second steps from 5, 6 and 5. Date 0x5A21 with time 0x6BCA gives 2025-01-01 13:30:20. A zero
// date means that none is set and gives an all-zero EFI_TIME.
EFI_TIME fatTimeToEfi(uint16_t date, uint16_t time) {
  EFI_TIME efi{};
  if (date == 0) return efi;
  efi.Year = static_cast<UINT16>(1980 + (date >> 9));
  efi.Month = static_cast<UINT8>((date >> 5) & 0x0F);
  efi.Day = static_cast<UINT8>(date & 0x1F);
  efi.Hour = static_cast<UINT8>(time >> 11);
  efi.Minute = static_cast<UINT8>((time >> 5) & 0x3F);
  efi.Second = static_cast<UINT8>((time & 0x1F) * 2);
  efi.TimeZone = 0x07FF;  // EFI_UNSPECIFIED_TIMEZONE
  return efi;
}

// EFI_UNSUPPORTED says that the sector does not look like a FAT boot sector, EFI_VOLUME_CORRUPTED
// that it does but its numbers do not fit together. The volume pointer is cleared first and set
// only at the very end, so it stays null after a failure.
EFI_STATUS FatVolume::mount(ReadBytes read, uint64_t volumeBytes, std::unique_ptr<FatVolume>& volume) {
  volume.reset();
  if (volumeBytes < 512) return EFI_UNSUPPORTED;
  std::vector<uint8_t> boot(512);
  EFI_STATUS status = read(0, boot);
  if (EFI_ERROR(status)) return status;
  const uint8_t* b = boot.data();
  if (b[510] != 0x55 || b[511] != 0xAA) return EFI_UNSUPPORTED;
  if (b[0] != 0xEB && b[0] != 0xE9) return EFI_UNSUPPORTED;
  const uint32_t bytesPerSector = readLe16(b + 11);
  const uint32_t sectorsPerCluster = b[13];
  // A power of two has a single bit set, so ANDing it with itself minus one gives zero.
  if (bytesPerSector < 512 || bytesPerSector > 4096 || (bytesPerSector & (bytesPerSector - 1)) != 0) {
    return EFI_UNSUPPORTED;
  }
  if (sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0) return EFI_UNSUPPORTED;

  const uint32_t reservedSectors = readLe16(b + 14);
  const uint32_t fatCount = b[16];
  const uint32_t rootEntries = readLe16(b + 17);
  // The 16-bit count is zero when the volume needs the 32-bit field; the FAT size below follows
  // the same pattern.
  const uint32_t totalSectors = readLe16(b + 19) != 0 ? readLe16(b + 19) : readLe32(b + 32);
  const uint32_t fatSize16 = readLe16(b + 22);
  const uint32_t fatSectors = fatSize16 != 0 ? fatSize16 : readLe32(b + 36);
  if (reservedSectors == 0 || fatCount == 0 || fatSectors == 0 || totalSectors == 0) return EFI_VOLUME_CORRUPTED;

  // Rounded up to whole sectors. With 224 root entries, 512-byte sectors, 1 reserved sector and
  // two FATs of 9 sectors, the root directory takes 14 sectors and the data starts at sector 33.
  const uint64_t rootDirSectors = (uint64_t{rootEntries} * kDirEntrySize + bytesPerSector - 1) / bytesPerSector;
  const uint64_t firstData = reservedSectors + uint64_t{fatCount} * fatSectors + rootDirSectors;
  // Also keeps the subtraction for the cluster count from wrapping around.
  if (firstData >= totalSectors) return EFI_VOLUME_CORRUPTED;
  if (uint64_t{totalSectors} * bytesPerSector > volumeBytes) return EFI_VOLUME_CORRUPTED;
  const uint64_t clusters = (totalSectors - firstData) / sectorsPerCluster;

  auto fat = std::unique_ptr<FatVolume>(new FatVolume());
  // The cluster count alone decides the type: 4084 clusters make FAT12, 4085 make FAT16, and 65525
  // make FAT32. The file-system name in the boot sector is not consulted.
  fat->type_ = clusters < 4085 ? FatType::Fat12 : clusters < 65525 ? FatType::Fat16 : FatType::Fat32;
  if (clusters == 0 || clusters > kFat32Mask - 16) return EFI_VOLUME_CORRUPTED;
  const unsigned bitsPerEntry = fat->type_ == FatType::Fat12 ? 12 : fat->type_ == FatType::Fat16 ? 16 : 32;
  // The table needs an entry for each cluster plus the two reserved ones at its start. This keeps
  // later lookups of valid clusters inside the FAT. In the example above, 2847 clusters need 34188
  // bits and 9 sectors hold 36864.
  if (uint64_t{fatSectors} * bytesPerSector * 8 < (clusters + 2) * bitsPerEntry) return EFI_VOLUME_CORRUPTED;

  fat->read_ = std::move(read);
  fat->bytesPerSector_ = bytesPerSector;
  fat->clusterBytes_ = bytesPerSector * sectorsPerCluster;
  fat->fatStartSector_ = reservedSectors;
  fat->fatSectors_ = fatSectors;
  fat->rootDirSector_ = reservedSectors + uint64_t{fatCount} * fatSectors;
  fat->rootEntryCount_ = rootEntries;
  fat->firstDataSector_ = firstData;
  fat->clusterCount_ = static_cast<uint32_t>(clusters);
  if (fat->type_ == FatType::Fat32) {
    // FAT32 has neither a fixed root directory nor a 16-bit FAT size, so the root is an ordinary
    // cluster chain whose start is checked here.
    if (rootEntries != 0 || fatSize16 != 0) return EFI_VOLUME_CORRUPTED;
    fat->rootCluster_ = readLe32(b + 44);
    if (!fat->validCluster(fat->rootCluster_)) return EFI_VOLUME_CORRUPTED;
    if (b[66] == 0x29) fat->bootSectorLabel_ = trimmedAscii(b + 71, 11, false);
  } else {
    if (rootEntries == 0) return EFI_VOLUME_CORRUPTED;
    if (b[38] == 0x29) fat->bootSectorLabel_ = trimmedAscii(b + 43, 11, false);
  }
  // This is the usual filler for a volume without a label, so it counts as none.
  if (fat->bootSectorLabel_ == u"NO NAME") fat->bootSectorLabel_.clear();
  volume = std::move(fat);
  return EFI_SUCCESS;
}

// Takes a sector number counted from the start of the volume. A failed read stores nothing, so the
// next call tries the device again.
EFI_STATUS FatVolume::readSectorCached(uint64_t sector, const std::vector<uint8_t>*& data) {
  auto found = fatCache_.find(sector);
  if (found == fatCache_.end()) {
    std::vector<uint8_t> bytes(bytesPerSector_);
    EFI_STATUS status = read_(sector * bytesPerSector_, bytes);
    if (EFI_ERROR(status)) return status;
    found = fatCache_.emplace(sector, std::move(bytes)).first;
  }
  data = &found->second;
  return EFI_SUCCESS;
}

// Looks up the raw table value for a cluster. FAT12 packs two entries into three bytes: cluster 2
// takes the low 12 bits of the pair at byte 3, cluster 3 the high 12 bits of the pair at byte 4.
EFI_STATUS FatVolume::fatEntry(uint32_t cluster, uint32_t& value) {
  const uint64_t byteOffset = type_ == FatType::Fat12   ? uint64_t{cluster} + cluster / 2
                              : type_ == FatType::Fat16 ? uint64_t{cluster} * 2
                                                        : uint64_t{cluster} * 4;
  const size_t width = type_ == FatType::Fat32 ? 4 : 2;
  uint8_t bytes[4] = {};
  // Bytes are fetched one at a time because a FAT12 entry can cross a sector boundary: with
  // 512-byte sectors, cluster 341 uses bytes 511 and 512.
  for (size_t i = 0; i < width; ++i) {
    const uint64_t offset = byteOffset + i;
    const std::vector<uint8_t>* sector = nullptr;
    EFI_STATUS status = readSectorCached(fatStartSector_ + offset / bytesPerSector_, sector);
    if (EFI_ERROR(status)) return status;
    bytes[i] = (*sector)[offset % bytesPerSector_];
  }
  if (type_ == FatType::Fat12) {
    const uint16_t pair = readLe16(bytes);
    value = (cluster & 1) != 0 ? pair >> 4 : pair & 0x0FFF;
  } else if (type_ == FatType::Fat16) {
    value = readLe16(bytes);
  } else {
    // The top four bits of a FAT32 entry are reserved and not part of the cluster number.
    value = readLe32(bytes) & kFat32Mask;
  }
  return EFI_SUCCESS;
}

// Reports the end of a chain as 0, which is free for that use because data clusters are numbered
// from 2.
EFI_STATUS FatVolume::nextCluster(uint32_t cluster, uint32_t& next) {
  uint32_t value = 0;
  EFI_STATUS status = fatEntry(cluster, value);
  if (EFI_ERROR(status)) return status;
  const uint32_t endOfChain = type_ == FatType::Fat12 ? 0xFF8 : type_ == FatType::Fat16 ? 0xFFF8 : 0x0FFFFFF8;
  if (value >= endOfChain) {
    next = 0;
    return EFI_SUCCESS;
  }
  if (!validCluster(value)) return EFI_VOLUME_CORRUPTED;  // free, reserved or bad
  next = value;
  return EFI_SUCCESS;
}

EFI_STATUS FatVolume::clusterChain(uint32_t first, std::vector<uint32_t>& chain) {
  chain.clear();
  // An empty file has no first cluster, so this is an empty chain and not an error.
  if (first == 0) return EFI_SUCCESS;
  if (!validCluster(first)) return EFI_VOLUME_CORRUPTED;
  for (uint32_t cluster = first; cluster != 0;) {
    // A chain longer than the volume has clusters runs in a loop.
    if (chain.size() >= clusterCount_) return EFI_VOLUME_CORRUPTED;
    chain.push_back(cluster);
    EFI_STATUS status = nextCluster(cluster, cluster);
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// Walks the whole table, since the count is not stored. A read error gives 0, which looks the same
// to the caller as a full volume.
uint64_t FatVolume::freeBytes() {
  uint64_t free = 0;
  for (uint32_t cluster = 2; cluster < clusterCount_ + 2; ++cluster) {
    uint32_t value = 0;
    if (EFI_ERROR(fatEntry(cluster, value))) return 0;
    if (value == 0) ++free;
  }
  return free * clusterBytes_;
}

// Makes up an entry for the root, which has none on the disk. A first cluster of 0 goes with the
// fixed root area of FAT12 and FAT16.
FatEntry FatVolume::root() const {
  FatEntry entry;
  entry.isRoot = true;
  entry.attributes = kFatAttrDirectory;
  entry.firstCluster = type_ == FatType::Fat32 ? rootCluster_ : 0;
  return entry;
}

EFI_STATUS FatVolume::readDirectoryBytes(const FatEntry& directory, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (directory.isRoot && type_ != FatType::Fat32) {
    bytes.resize(size_t{rootEntryCount_} * kDirEntrySize);
    return read_(rootDirSector_ * bytesPerSector_, bytes);
  }
  // The root of FAT32 and every subdirectory live in clusters; a subdirectory
  // entry pointing at cluster 0 is the root (what ".." of a top-level one says).
  const uint32_t first = directory.firstCluster == 0 ? rootCluster_ : directory.firstCluster;
  // Reached on FAT12 and FAT16, where no root cluster is set. The call repeats once at most,
  // because root() then takes the fixed-area branch above.
  if (first == 0) return readDirectoryBytes(root(), bytes);
  std::vector<uint32_t> chain;
  EFI_STATUS status = clusterChain(first, chain);
  if (EFI_ERROR(status)) return status;
  // Checked before the buffer is sized, so a damaged chain cannot ask for an unbounded amount of
  // memory.
  if (uint64_t{chain.size()} * clusterBytes_ > kMaxDirectoryEntries * kDirEntrySize) return EFI_VOLUME_CORRUPTED;
  bytes.resize(chain.size() * clusterBytes_);
  for (size_t i = 0; i < chain.size(); ++i) {
    status = read_(clusterOffset(chain[i]), std::span<uint8_t>(bytes.data() + i * clusterBytes_, clusterBytes_));
    if (EFI_ERROR(status)) return status;
  }
  return EFI_SUCCESS;
}

// Lists files and subdirectories in disk order, including the "." and ".." entries, which
// resolve() needs for walking upwards. A long name is used when it is complete and matches the
// short entry, otherwise the short name.
EFI_STATUS FatVolume::readDirectory(const FatEntry& directory, std::vector<FatEntry>& entries) {
  entries.clear();
  if (!directory.isDirectory()) return EFI_INVALID_PARAMETER;
  std::vector<uint8_t> bytes;
  EFI_STATUS status = readDirectoryBytes(directory, bytes);
  if (EFI_ERROR(status)) return status;
  LongNameAssembler longName;
  for (size_t offset = 0; offset + kDirEntrySize <= bytes.size(); offset += kDirEntrySize) {
    const uint8_t* raw = bytes.data() + offset;
    if (raw[0] == 0x00) break;  // no entries after this one
    if (raw[0] == kDeletedMarker) {
      longName.reset();
      continue;
    }
    const uint8_t attributes = raw[11];
    // Has to come before the volume-label test, because the long-name attribute value 0x0F
    // contains the volume-label bit as well.
    if ((attributes & 0x3F) == kAttrLongName) {
      longName.add(raw);
      continue;
    }
    if ((attributes & kFatAttrVolumeId) != 0) {
      longName.reset();
      continue;
    }
    FatEntry entry;
    entry.name = longName.take(raw);
    if (entry.name.empty()) entry.name = shortName(raw);
    entry.attributes = attributes;
    // Only FAT32 uses the high half of the cluster number at byte 20.
    entry.firstCluster =
        type_ == FatType::Fat32 ? (uint32_t{readLe16(raw + 20)} << 16) | readLe16(raw + 26) : readLe16(raw + 26);
    entry.size = (attributes & kFatAttrDirectory) != 0 ? 0 : readLe32(raw + 28);
    entry.createTime = readLe16(raw + 14);
    entry.createDate = readLe16(raw + 16);
    entry.accessDate = readLe16(raw + 18);
    entry.writeTime = readLe16(raw + 22);
    entry.writeDate = readLe16(raw + 24);
    entries.push_back(std::move(entry));
  }
  return EFI_SUCCESS;
}

// Prefers the label entry in the root directory and falls back to the boot sector's copy when
// there is none or the directory cannot be read.
std::u16string FatVolume::label() {
  std::vector<uint8_t> bytes;
  if (!EFI_ERROR(readDirectoryBytes(root(), bytes))) {
    for (size_t offset = 0; offset + kDirEntrySize <= bytes.size(); offset += kDirEntrySize) {
      const uint8_t* raw = bytes.data() + offset;
      if (raw[0] == 0x00) break;
      // Long-name entries also carry the volume-label bit and would otherwise be taken for the
      // label.
      if (raw[0] == kDeletedMarker || (raw[11] & 0x3F) == kAttrLongName) continue;
      if ((raw[11] & (kFatAttrVolumeId | kFatAttrDirectory)) == kFatAttrVolumeId) return trimmedAscii(raw, 11, false);
    }
  }
  return bootSectorLabel_;
}

// A leading backslash starts at the root, otherwise at the given entry; an empty path yields the
// start itself. The result is written only on success.
EFI_STATUS FatVolume::resolve(const FatEntry& start, std::u16string_view path, FatEntry& found) {
  FatEntry current = start;
  if (!path.empty() && path.front() == u'\\') current = root();
  std::vector<FatEntry> entries;
  while (!path.empty()) {
    const size_t separator = path.find(u'\\');
    const std::u16string_view name = path.substr(0, separator);
    path = separator == std::u16string_view::npos ? std::u16string_view() : path.substr(separator + 1);
    // Skips the empty piece before a leading backslash as well as doubled separators.
    if (name.empty() || name == u".") continue;
    if (!current.isDirectory()) return EFI_NOT_FOUND;
    // The root has no ".." entry to look up, so going up from it stays there.
    if (name == u".." && current.isRoot) continue;
    EFI_STATUS status = readDirectory(current, entries);
    if (EFI_ERROR(status)) return status;
    auto match =
        std::find_if(entries.begin(), entries.end(), [&](const FatEntry& e) { return sameName(e.name, name); });
    if (match == entries.end()) return EFI_NOT_FOUND;
    // The ".." entry of a top-level directory says cluster 0. Replacing it with root() sets
    // isRoot, on which the check for a further ".." depends.
    const bool toRoot = (match->attributes & kFatAttrDirectory) != 0 && match->firstCluster == 0;
    current = toRoot ? root() : *match;
  }
  found = current;
  return EFI_SUCCESS;
}

// Reading at or past the end succeeds with zero bytes. After a failure in the middle, done tells
// how many bytes were already delivered.
EFI_STATUS FatVolume::readFile(const FatEntry& file, uint64_t offset, std::span<uint8_t> buffer, size_t& done) {
  done = 0;
  if (file.isDirectory()) return EFI_INVALID_PARAMETER;
  if (offset >= file.size || buffer.empty()) return EFI_SUCCESS;
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(buffer.size(), file.size - offset));
  std::vector<uint32_t> chain;
  EFI_STATUS status = clusterChain(file.firstCluster, chain);
  if (EFI_ERROR(status)) return status;
  // Makes sure that each index used in the loop exists in the chain.
  if (uint64_t{chain.size()} * clusterBytes_ < file.size) return EFI_VOLUME_CORRUPTED;
  while (done < wanted) {
    const uint64_t position = offset + done;
    const size_t index = static_cast<size_t>(position / clusterBytes_);
    const uint32_t within = static_cast<uint32_t>(position % clusterBytes_);
    // Each turn stops at a cluster boundary, as the next cluster may lie elsewhere. With 4096-byte
    // clusters, 4000 bytes from offset 5000 are read as 3192 bytes from position 904 of the second
    // cluster, then 808 from the start of the third.
    const size_t piece = std::min<size_t>(wanted - done, clusterBytes_ - within);
    status = read_(clusterOffset(chain[index]) + within, buffer.subspan(done, piece));
    if (EFI_ERROR(status)) return status;
    done += piece;
  }
  return EFI_SUCCESS;
}

}  // namespace qx::host
