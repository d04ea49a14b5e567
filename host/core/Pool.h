// Boot-services memory of one power-on: pool buffers and page ranges, with
// the accounting a leak report needs and failure injection for tests.
//
// Every buffer the driver gets from AllocatePool/AllocatePages comes from
// here and is listed by outstanding() until it is freed. New memory is filled
// with a non-zero pattern, as real firmware hands it out uninitialised, so
// code that forgets to clear a buffer fails visibly: every byte of a buffer
// up to kFullFillBytes (records, strings, lists) and, in larger ones (images,
// pixels, file data, which their users write in full), the first and last
// kEdgeFillBytes, where a short copy or a miscounted tail shows. The
// sanitizer build, which runs the whole test suite, fills every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include <uefi/Base.h>

#include "host/core/PhysicalMemory.h"

namespace qx::host {

class Pool {
 public:
  static constexpr size_t kDefaultCapacityBytes = size_t{256} << 20;
  static constexpr uint8_t kFillPattern = 0xAF;
  static constexpr size_t kFullFillBytes = 16 * 1024;
  static constexpr size_t kEdgeFillBytes = 4 * 1024;

  struct Block {
    void* address;
    size_t size;  // bytes; for page ranges pages * EFI_PAGE_SIZE
    EFI_MEMORY_TYPE type;
    uint64_t sequence;   // allocation order, 1 for the first allocation of the power-on
    bool pages = false;  // true for AllocatePages ranges
  };

  Pool() = default;
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // Returns nullptr when the type is not allocatable, memory is exhausted
  // (see setCapacity) or the allocation was chosen to fail. Buffers are
  // 8-byte aligned; size 0 yields a distinct buffer.
  void* allocate(EFI_MEMORY_TYPE type, size_t size);

  // AllocatePool: EFI_INVALID_PARAMETER for a NULL Buffer or a type that
  // cannot be allocated (EfiConventionalMemory, EfiPersistentMemory,
  // EfiUnacceptedMemoryType, EfiMaxMemoryType..0x6FFFFFFF),
  // EFI_OUT_OF_RESOURCES when allocate() would return nullptr.
  EFI_STATUS allocatePool(EFI_MEMORY_TYPE type, UINTN size, void** buffer);

  // FreePool: EFI_INVALID_PARAMETER for NULL, pointers this pool did not hand
  // out, buffers already freed and page ranges.
  EFI_STATUS free(void* buffer);

  // AllocatePages, from the physical memory: EFI_INVALID_PARAMETER for a
  // NULL Memory, an unknown allocation type, a type that cannot be allocated
  // or zero pages; EFI_OUT_OF_RESOURCES when memory is exhausted or the
  // allocation was chosen to fail; EFI_NOT_FOUND when the pages asked for by
  // AllocateAddress are not free or none are free below an
  // AllocateMaxAddress limit. Ranges are page aligned.
  EFI_STATUS allocatePages(EFI_ALLOCATE_TYPE allocation, EFI_MEMORY_TYPE type, UINTN pages,
                           EFI_PHYSICAL_ADDRESS* memory);

  // FreePages: EFI_NOT_FOUND when no range starts at memory, EFI_INVALID_PARAMETER
  // for an address that is not page aligned or a page count that differs from
  // the allocation's.
  EFI_STATUS freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages);

  // The nth allocation attempt from now (pool or pages, 1 = the next) fails
  // with out-of-resources. May be called several times to fail several.
  void failAllocation(uint64_t nth);

  // Upper bound on the bytes outstanding at once (pool buffers and pages).
  void setCapacity(size_t bytes) { capacity_ = bytes; }

  // Everything not yet freed, in allocation order.
  std::vector<Block> outstanding() const;

  size_t bytesInUse() const { return bytesInUse_; }
  size_t peakBytesInUse() const { return peakBytes_; }
  uint64_t allocationCount() const { return sequence_; }
  // Allocation attempts so far, failed ones included (what failAllocation counts).
  uint64_t attemptCount() const { return attempts_; }

  // Changes whenever the set of allocations changes, like the MapKey of GetMemoryMap.
  UINTN mapKey() const { return mapKey_; }

  // The firmware's own code and the pages holding the pool buffers, then
  // the physical memory by address: its page ranges and the free memory
  // between them. The first two lie at fixed addresses of their own: pool
  // buffers are host memory, and a loader needs only their types and sizes.
  std::vector<EFI_MEMORY_DESCRIPTOR> memoryMap() const;

  // Where page ranges and mapped images live.
  PhysicalMemory& physicalMemory() { return physical_; }

  static constexpr EFI_PHYSICAL_ADDRESS kFirmwareCodeBase = 0x00100000;
  static constexpr UINT64 kFirmwareCodePages = 0x100;
  static constexpr EFI_PHYSICAL_ADDRESS kPoolBase = 0x00200000;

  static bool isAllocatableType(EFI_MEMORY_TYPE type);

 private:
  bool admit(size_t size);  // counts the attempt; false for an injected failure or no room
  void account(const Block& block);
  using Blocks = std::unordered_map<const void*, Block>;
  void release(Blocks::iterator found);

  PhysicalMemory physical_;
  // By address, hashed: the driver frees a buffer for nearly every one it
  // takes, and that lookup must not grow with what is outstanding.
  Blocks blocks_;
  std::set<uint64_t> failingAttempts_;
  uint64_t attempts_ = 0;
  uint64_t sequence_ = 0;
  size_t capacity_ = kDefaultCapacityBytes;
  size_t bytesInUse_ = 0;
  size_t peakBytes_ = 0;
  UINTN mapKey_ = 1;
};

}  // namespace qx::host
