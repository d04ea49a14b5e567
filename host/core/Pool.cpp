/*
 * Hands out pool buffers from the host heap and page ranges from the simulated physical memory,
 * and records both in one table keyed by address. A request passes a type check, then admit(),
 * then the backing allocator; the new memory is filled with the pattern and account() enters it.
 * Both ways of freeing look the block up, check its kind and end in release(), which undoes that
 * accounting. The map key moves with each entry or removal, so a caller can tell that a memory map
 * it read earlier is stale.
 */
#include "host/core/Pool.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/common/SanitizedBuild.h"

namespace qx::host {
namespace {

constexpr bool kFillEveryByte = kAddressSanitizedBuild;

void fillUninitialised(void* address, size_t size) {
  auto* bytes = static_cast<uint8_t*>(address);
  if (kFillEveryByte || size <= Pool::kFullFillBytes) {
    std::memset(bytes, Pool::kFillPattern, size);
    return;
  }
  std::memset(bytes, Pool::kFillPattern, Pool::kEdgeFillBytes);
  // The two edges cannot overlap: this branch needs more than 16 KiB, and they take 8 KiB
  // together.
  std::memset(bytes + size - Pool::kEdgeFillBytes, Pool::kFillPattern, Pool::kEdgeFillBytes);
}

}  // namespace

// Only heap buffers are freed here; page ranges go with physical_, which is destroyed after this
// body has run.
Pool::~Pool() {
  for (auto& [address, block] : blocks_) {
    if (!block.pages) std::free(block.address);
  }
}

bool Pool::isAllocatableType(EFI_MEMORY_TYPE type) {
  // Unsigned, so that type values with the top bit set compare as large numbers and pass as above
  // the reserved gap.
  const auto value = static_cast<uint32_t>(type);
  if (value >= EfiMaxMemoryType && value < EFI_MEMORY_TYPE_OEM_RESERVED_MIN) return false;
  return type != EfiConventionalMemory && type != EfiPersistentMemory && type != EfiUnacceptedMemoryType;
}

void Pool::failAllocation(uint64_t nth) {
  // Stored as an absolute attempt number: after 5 attempts, nth = 2 stores 7, so attempt 6 is
  // unaffected and attempt 7 fails. Zero is ignored.
  if (nth > 0) failingAttempts_.insert(attempts_ + nth);
}

bool Pool::admit(size_t size) {
  ++attempts_;
  if (!failingAttempts_.empty() && failingAttempts_.erase(attempts_) > 0) return false;
  // Testing size against the capacity first keeps the subtraction from wrapping below zero.
  return size <= capacity_ && bytesInUse_ <= capacity_ - size;
}

void Pool::account(const Block& block) {
  blocks_.emplace(block.address, block);
  bytesInUse_ += block.size;
  peakBytes_ = std::max(peakBytes_, bytesInUse_);
  ++mapKey_;
}

void Pool::release(Blocks::iterator found) {
  bytesInUse_ -= found->second.size;
  if (found->second.pages) {
    physical_.release(reinterpret_cast<EFI_PHYSICAL_ADDRESS>(found->second.address),
                      EFI_SIZE_TO_PAGES(found->second.size));
  } else {
    std::free(found->second.address);
  }
  blocks_.erase(found);
  ++mapKey_;
}

void* Pool::allocate(EFI_MEMORY_TYPE type, size_t size) {
  // The type check comes first, so a request with a bad type does not use up an attempt that
  // failAllocation() counts.
  if (!isAllocatableType(type) || !admit(size)) return nullptr;
  // malloc aligns to 16 bytes on this ABI, which covers the 8 UEFI promises.
  void* address = std::malloc(size == 0 ? 1 : size);
  if (address == nullptr) return nullptr;
  fillUninitialised(address, size);
  account(Block{address, size, type, ++sequence_, false});
  return address;
}

EFI_STATUS Pool::allocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer) {
  if (buffer == nullptr || !isAllocatableType(type)) return EFI_INVALID_PARAMETER;
  void* address = allocate(type, size);
  if (address == nullptr) return EFI_OUT_OF_RESOURCES;
  *buffer = address;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::free(void* buffer) {
  auto found = blocks_.find(buffer);
  if (buffer == nullptr || found == blocks_.end() || found->second.pages) return EFI_INVALID_PARAMETER;
  release(found);
  return EFI_SUCCESS;
}

EFI_STATUS Pool::allocatePages(EFI_ALLOCATE_TYPE allocation, EFI_MEMORY_TYPE type, UINTN pages,
                               EFI_PHYSICAL_ADDRESS* memory) {
  if (memory == nullptr || allocation >= MaxAllocateType || !isAllocatableType(type) || pages == 0) {
    return EFI_INVALID_PARAMETER;
  }
  // A page count whose byte size would overflow becomes SIZE_MAX instead of wrapping to a small
  // size that admit() would let through.
  const size_t size = pages > (SIZE_MAX >> EFI_PAGE_SHIFT) ? SIZE_MAX : EFI_PAGES_TO_SIZE(pages);
  if (!admit(size)) return EFI_OUT_OF_RESOURCES;
  // Works on a copy, so the caller's address stays unchanged when the allocation fails.
  EFI_PHYSICAL_ADDRESS start = *memory;
  const EFI_STATUS status = physical_.allocate(allocation, type, pages, &start);
  if (EFI_ERROR(status)) return status;
  void* address = reinterpret_cast<void*>(start);
  fillUninitialised(address, size);
  account(Block{address, size, type, ++sequence_, true});
  *memory = start;
  return EFI_SUCCESS;
}

EFI_STATUS Pool::freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  if ((memory & EFI_PAGE_MASK) != 0) return EFI_INVALID_PARAMETER;
  auto found = blocks_.find(reinterpret_cast<const void*>(memory));
  if (found == blocks_.end() || !found->second.pages) return EFI_NOT_FOUND;
  if (EFI_SIZE_TO_PAGES(found->second.size) != pages) return EFI_INVALID_PARAMETER;
  release(found);
  return EFI_SUCCESS;
}

std::vector<Pool::Block> Pool::outstanding() const {
  std::vector<Block> result;
  result.reserve(blocks_.size());
  for (const auto& [address, block] : blocks_) result.push_back(block);
  // The hash table has no useful order; the sequence number restores that of allocation.
  std::sort(result.begin(), result.end(), [](const Block& a, const Block& b) { return a.sequence < b.sequence; });
  return result;
}

std::vector<EFI_MEMORY_DESCRIPTOR> Pool::memoryMap() const {
  size_t poolBytes = 0;
  for (const auto& [address, block] : blocks_) {
    if (!block.pages) poolBytes += block.size;
  }
  // Sizes are summed before rounding: buffers of 100 and 4000 bytes make 4100, hence 2 pages. An
  // empty pool still reports one page.
  const UINT64 poolPages = std::max<UINT64>(1, EFI_SIZE_TO_PAGES(poolBytes));
  std::vector<EFI_MEMORY_DESCRIPTOR> map = {
      {EfiBootServicesCode, kFirmwareCodeBase, 0, kFirmwareCodePages, EFI_MEMORY_WB},
      {EfiBootServicesData, kPoolBase, 0, poolPages, EFI_MEMORY_WB},
  };
  for (const EFI_MEMORY_DESCRIPTOR& range : physical_.describe()) map.push_back(range);
  return map;
}

}  // namespace qx::host
