/*
 * Collects GUID HOBs in a vector and lays them out as one contiguous hand-off list in static
 * storage. Setters only change the pending state; nothing reaches the list until publish() writes
 * it and installs its address. The memory-type table comes from a stored variable or from default
 * buckets and is then queued like other GUID data. Since the storage is shared by the process, a
 * publish overwrites the list written before it.
 */
#include "host/platform/HobList.h"

#include <cstring>

#include "host/common/LittleEndian.h"
#include "host/core/Firmware.h"
#include "host/variables/VariableStore.h"

namespace qx::host {

namespace {

constexpr size_t kGuidHobHeaderSize = sizeof(EFI_HOB_GENERIC_HEADER) + sizeof(EFI_GUID);
// The platform ends memory-type tables with type 0x0F, the value of the
// firmware generation its earlier phases come from.
constexpr uint32_t kBucketListEnd = 0x0F;
// A HOB's length is 16 bits.
constexpr size_t kMaxHobLength = 0xFFF8;

// Rounds up to a multiple of 8: 13 becomes 20 with its low three bits cleared, so 16; 16 stays 16.
size_t alignUp8(size_t value) { return (value + 7) & ~size_t{7}; }

alignas(8) uint8_t gHobStorage[HobList::kCapacityBytes];

void writeHeader(uint8_t* at, uint16_t type, uint16_t length) {
  writeLe16(at, type);
  writeLe16(at + 2, length);
  writeLe32(at + 4, 0);
}

}  // namespace

const std::vector<HobList::MemoryTypeBucket>& HobList::defaultMemoryTypeBuckets() {
  static const std::vector<MemoryTypeBucket> kBuckets = {
      {EfiACPIMemoryNVS, 0x80},        {EfiACPIReclaimMemory, 0x40},    {EfiReservedMemoryType, 0x200},
      {EfiRuntimeServicesCode, 0x100}, {EfiRuntimeServicesData, 0x200}, {EfiBootServicesCode, 0x800},
      {EfiBootServicesData, 0x2000},   {EfiLoaderCode, 0x100},          {EfiLoaderData, 0x200},
  };
  return kBuckets;
}

HobList::HobList(Firmware& firmware) : firmware_(firmware) {}

void HobList::setBootMode(EFI_BOOT_MODE mode) { bootMode_ = mode; }

// Copies the data, so the caller's buffer may go away afterwards. Data that would overflow the
// length field is dropped without a report: with 24 header bytes, at most 65504 padded bytes fit.
void HobList::addGuidHob(const EFI_GUID& guid, std::span<const uint8_t> data) {
  if (kGuidHobHeaderSize + alignUp8(data.size()) > kMaxHobLength) return;
  guidHobs_.push_back(GuidHob{guid, std::vector<uint8_t>(data.begin(), data.end())});
}

void HobList::addMemoryTypeInformation(const VariableStore& store) {
  setMemoryTypeInformation(store, defaultMemoryTypeBuckets());
}

void HobList::setMemoryTypeInformation(const VariableStore& store,
                                       const std::vector<MemoryTypeBucket>& platformBuckets) {
  std::vector<uint8_t> table;
  if (const StoredVariable* stored = store.find(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid)) {
    const std::vector<uint8_t>& data = stored->data;
    // Only a whole table of 8-byte entries whose last entry ends it is taken.
    if (!data.empty() && data.size() % 8 == 0 && readLe32(data.data() + data.size() - 8) == kBucketListEnd) {
      table = data;
    }
  }
  if (table.empty()) {
    // An entry is a 32-bit type followed by a 32-bit page count. The nine default buckets and the
    // end entry make 80 bytes, giving a HOB of 24 + 80 = 104 bytes.
    for (const MemoryTypeBucket& bucket : platformBuckets) {
      table.resize(table.size() + 8);
      writeLe32(table.data() + table.size() - 8, bucket.type);
      writeLe32(table.data() + table.size() - 4, bucket.pages);
    }
    table.resize(table.size() + 8, 0);
    writeLe32(table.data() + table.size() - 8, kBucketListEnd);
  }
  // Removing the old HOB first keeps a single table in the list; the new one goes to the end of
  // the queue.
  std::erase_if(guidHobs_, [](const GuidHob& hob) { return hob.guid == gEfiMemoryTypeInformationGuid; });
  addGuidHob(gEfiMemoryTypeInformationGuid, table);
}

// Works in two passes: the first finds how many HOBs fit and the exact total, the second writes
// them. Both must compute a HOB's length the same way, or the end marker would miss the place the
// hand-off table points to.
void HobList::publish() {
  constexpr size_t kFixedBytes = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER);
  size_t total = kFixedBytes;
  size_t fitting = 0;
  for (const GuidHob& hob : guidHobs_) {
    const size_t length = kGuidHobHeaderSize + alignUp8(hob.data.size());
    // Stops at the first HOB that does not fit, so later ones are left out too, even smaller ones.
    // The end marker's room is already counted in the total.
    if (total + length > kCapacityBytes) break;
    total += length;
    ++fitting;
  }
  uint8_t* base = gHobStorage;
  // Clearing first gives zero padding after the data and zero in the hand-off fields not set
  // below.
  std::memset(base, 0, total);
  size_ = total;

  uint8_t* at = base;
  writeHeader(at, EFI_HOB_TYPE_HANDOFF, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
  writeLe32(at + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, Version), EFI_HOB_HANDOFF_TABLE_VERSION);
  writeLe32(at + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, BootMode), bootMode_);
  // Points at the end-of-list header itself, the last 8 bytes of the total, not past it.
  writeLe64(at + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList),
            reinterpret_cast<uint64_t>(base + total - sizeof(EFI_HOB_GENERIC_HEADER)));
  at += sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
  for (size_t index = 0; index < fitting; ++index) {
    const GuidHob& hob = guidHobs_[index];
    const size_t length = kGuidHobHeaderSize + alignUp8(hob.data.size());
    writeHeader(at, EFI_HOB_TYPE_GUID_EXTENSION, static_cast<uint16_t>(length));
    std::memcpy(at + sizeof(EFI_HOB_GENERIC_HEADER), &hob.guid, sizeof(EFI_GUID));
    if (!hob.data.empty()) std::memcpy(at + kGuidHobHeaderSize, hob.data.data(), hob.data.size());
    at += length;
  }
  writeHeader(at, EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER));
  firmware_.installConfigurationTable(gEfiHobListGuid, base);
}

std::span<const uint8_t> HobList::bytes() const { return {gHobStorage, size_}; }

}  // namespace qx::host
