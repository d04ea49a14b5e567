/*
 * Exercises a firmware-style allocator that hands out byte buffers and whole pages from one Pool,
 * and pins the status given for each refused request. Each test builds its own Pool, so byte
 * counts, the allocation counter, the capacity and the page layout start fresh. Buffers go out
 * through allocate or allocatePool and back through free, while pages use allocatePages and
 * freePages and are placed in the pool's PhysicalMemory. The two kinds are not interchangeable on
 * release, but they share the count that failAllocation works on. The page test runs as one
 * sequence, where later expected addresses depend on the pages still held.
 */
#include "host/core/Pool.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(Pool, HandsOutAlignedUninitialisedBuffersAndListsThemUntilFreed) {
  Pool pool;
  auto* first = static_cast<uint8_t*>(pool.allocate(EfiBootServicesData, 3));
  // A request for zero bytes still yields a non-null pointer of its own, which free later accepts
  // like any other.
  void* second = pool.allocate(EfiLoaderData, 0);
  void* third = pool.allocate(EfiBootServicesData, 40);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  for (void* buffer : {static_cast<void*>(first), second, third}) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 8, 0u);
  }
  // The first and last of the three requested bytes show that a buffer this small is filled right
  // up to its end.
  EXPECT_EQ(first[0], Pool::kFillPattern);
  EXPECT_EQ(first[2], Pool::kFillPattern);

  ASSERT_EQ(pool.free(second), EFI_SUCCESS);
  // The middle block was freed, so the list must close the gap and keep allocation order, with
  // rising sequence numbers.
  const auto blocks = pool.outstanding();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].address, first);
  EXPECT_EQ(blocks[0].size, 3u);
  EXPECT_EQ(blocks[0].type, EfiBootServicesData);
  EXPECT_EQ(blocks[1].address, third);
  EXPECT_LT(blocks[0].sequence, blocks[1].sequence);
  // Requested sizes are counted, not rounded ones: 3 + 40 = 43. The peak is the same because the
  // freed block added 0 bytes.
  EXPECT_EQ(pool.bytesInUse(), 43u);
  EXPECT_EQ(pool.peakBytesInUse(), 43u);
}

// Large buffers carry the pattern at least at both ends, small ones throughout.
TEST(Pool, BuffersOfEverySizeCarryThePatternWhereForgottenWritesShow) {
  Pool pool;
  // The sizes sit on both sides of the full-fill limit: at kFullFillBytes each byte is checked,
  // one byte more and just the two edges are guaranteed.
  for (const size_t size : {size_t{1}, Pool::kFullFillBytes, Pool::kFullFillBytes + 1, size_t{1} << 20}) {
    const auto* bytes = static_cast<const uint8_t*>(pool.allocate(EfiBootServicesData, size));
    ASSERT_NE(bytes, nullptr) << size;
    // Capping the edge at the buffer size keeps size - edge below from wrapping round for tiny
    // buffers; with size 1 both loops check byte 0.
    const size_t edge = std::min(size, Pool::kEdgeFillBytes);
    const size_t whole = size <= Pool::kFullFillBytes ? size : edge;
    for (size_t index = 0; index < whole; ++index) ASSERT_EQ(bytes[index], Pool::kFillPattern) << size << " @" << index;
    for (size_t index = size - edge; index < size; ++index) {
      ASSERT_EQ(bytes[index], Pool::kFillPattern) << size << " @" << index;
    }
  }
}

TEST(Pool, FreeRefusesWhatItDidNotHandOut) {
  Pool pool;
  void* buffer = pool.allocate(EfiBootServicesData, 16);
  int local = 0;
  EXPECT_EQ(pool.free(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.free(&local), EFI_INVALID_PARAMETER);
  // A pointer into a live block is no handle to it: free matches the exact start address, and the
  // refusal leaves the block allocated, as the next line shows.
  EXPECT_EQ(pool.free(static_cast<uint8_t*>(buffer) + 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.free(buffer), EFI_SUCCESS);
  EXPECT_EQ(pool.free(buffer), EFI_INVALID_PARAMETER);  // double free
  EXPECT_TRUE(pool.outstanding().empty());
}

TEST(Pool, AllocatePoolChecksTheMemoryType) {
  struct Case {
    uint32_t type;
    EFI_STATUS status;
  };
  // Both edges of the accepted values are covered: 0x6FFFFFFF is refused and 0x70000000 is taken,
  // although neither is a named enumerator. EfiConventionalMemory is refused since it marks free
  // memory in the map.
  const Case cases[] = {
      {EfiBootServicesData, EFI_SUCCESS},
      {EfiRuntimeServicesData, EFI_SUCCESS},
      {EfiACPIReclaimMemory, EFI_SUCCESS},
      {EfiConventionalMemory, EFI_INVALID_PARAMETER},
      {EfiPersistentMemory, EFI_INVALID_PARAMETER},
      {EfiUnacceptedMemoryType, EFI_INVALID_PARAMETER},
      {EfiMaxMemoryType, EFI_INVALID_PARAMETER},
      {0x6FFFFFFFu, EFI_INVALID_PARAMETER},
      {0x70000000u, EFI_SUCCESS},
      {0x80000000u, EFI_SUCCESS},
  };
  Pool pool;
  for (const Case& c : cases) {
    // Starting from null for each case lets the second check tell whether a buffer was handed out.
    void* buffer = nullptr;
    EXPECT_EQ(pool.allocatePool(static_cast<EFI_MEMORY_TYPE>(c.type), 8, &buffer), c.status) << std::hex << c.type;
    EXPECT_EQ(buffer != nullptr, c.status == EFI_SUCCESS);
  }
  // The type and size are valid here, so the missing output pointer alone causes the refusal.
  EXPECT_EQ(pool.allocatePool(EfiBootServicesData, 8, nullptr), EFI_INVALID_PARAMETER);
}

TEST(Pool, FailsTheChosenAllocationsOnly) {
  Pool pool;
  // Allocations are counted from 1 over allocatePool, allocate and allocatePages together: calls 1
  // and 3 fail below, calls 2 and 4 succeed, which leaves two blocks outstanding.
  pool.failAllocation(1);
  pool.failAllocation(3);
  // A non-null marker is needed to tell an output left alone from one reset to null.
  void* buffer = reinterpret_cast<void*>(1);
  EXPECT_EQ(pool.allocatePool(EfiBootServicesData, 8, &buffer), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(buffer, reinterpret_cast<void*>(1));  // untouched on failure
  EXPECT_NE(pool.allocate(EfiBootServicesData, 8), nullptr);
  EFI_PHYSICAL_ADDRESS pages = 0;
  EXPECT_EQ(pool.allocatePages(AllocateAnyPages, EfiBootServicesData, 1, &pages), EFI_OUT_OF_RESOURCES);
  EXPECT_NE(pool.allocate(EfiBootServicesData, 8), nullptr);
  EXPECT_EQ(pool.outstanding().size(), 2u);
}

TEST(Pool, OutOfMemoryIsAStatusNotACrash) {
  Pool pool;
  pool.setCapacity(100);
  void* first = pool.allocate(EfiBootServicesData, 64);
  ASSERT_NE(first, nullptr);
  // 64 + 64 = 128 exceeds the capacity of 100, though either block fits alone.
  EXPECT_EQ(pool.allocate(EfiBootServicesData, 64), nullptr);
  // With 64 bytes in use, a plain 64-bit sum with SIZE_MAX would wrap to 63 and seem to fit, so
  // the capacity check must not overflow.
  EXPECT_EQ(pool.allocate(EfiBootServicesData, SIZE_MAX), nullptr);
  ASSERT_EQ(pool.free(first), EFI_SUCCESS);
  // Freeing gives the capacity back, and the refused requests must not have used any of it up.
  EXPECT_NE(pool.allocate(EfiBootServicesData, 64), nullptr);

  EFI_PHYSICAL_ADDRESS pages = 0;
  // The byte size of this many pages does not fit in 64 bits, so the request must fail before a
  // wrapped size is used.
  EXPECT_EQ(pool.allocatePages(AllocateAnyPages, EfiBootServicesData, UINT64_MAX, &pages), EFI_OUT_OF_RESOURCES);
}

TEST(Pool, PagesFollowTheirOwnRules) {
  Pool pool;
  EFI_PHYSICAL_ADDRESS memory = 0;
  ASSERT_EQ(pool.allocatePages(AllocateAnyPages, EfiBootServicesData, 2, &memory), EFI_SUCCESS);
  EXPECT_EQ(memory % EFI_PAGE_SIZE, 0u);
  EXPECT_EQ(*reinterpret_cast<uint8_t*>(memory + EFI_PAGE_SIZE), Pool::kFillPattern);

  // The firmware's code and the pool's pages, then the physical memory by
  // address as a PC lays it out: conventional memory below 640 KiB, none in
  // the legacy hole up to 1 MiB, the free part above it below the pages,
  // handed out from the top.
  const PhysicalMemory& physical = pool.physicalMemory();
  EXPECT_LT(physical.end(), 0x100000000ull);
  EXPECT_EQ(memory, physical.end() - 2 * EFI_PAGE_SIZE);
  // The legacy hole bounds are fixed addresses, so the map checks below mean something only when
  // the range starts at its preferred base.
  ASSERT_EQ(physical.base(), PhysicalMemory::kPreferredBase) << "the range could not be placed low";
  const auto map = pool.memoryMap();
  ASSERT_EQ(map.size(), 5u);
  EXPECT_EQ(map[2].Type, EfiConventionalMemory);
  EXPECT_EQ(map[2].PhysicalStart, physical.base());
  EXPECT_EQ(map[2].PhysicalStart + map[2].NumberOfPages * EFI_PAGE_SIZE, PhysicalMemory::kLegacyHoleStart);
  EXPECT_EQ(map[3].Type, EfiConventionalMemory);
  EXPECT_EQ(map[3].PhysicalStart, PhysicalMemory::kLegacyHoleEnd);
  EXPECT_EQ(map[3].PhysicalStart + map[3].NumberOfPages * EFI_PAGE_SIZE, memory);
  EXPECT_EQ(map[4].Type, EfiBootServicesData);
  EXPECT_EQ(map[4].PhysicalStart, memory);
  EXPECT_EQ(map[4].NumberOfPages, 2u);

  // At an address: free pages only, on a page boundary.
  EFI_PHYSICAL_ADDRESS chosen = physical.base() + 0x10000;
  ASSERT_EQ(pool.allocatePages(AllocateAddress, EfiLoaderData, 3, &chosen), EFI_SUCCESS);
  EXPECT_EQ(chosen, physical.base() + 0x10000);
  // In turn: a range whose first page is taken, one whose second page is taken, an unaligned
  // address, and one past the end of memory.
  for (EFI_PHYSICAL_ADDRESS taken : {chosen + 2 * EFI_PAGE_SIZE, memory - EFI_PAGE_SIZE, chosen + 1, physical.end()}) {
    EFI_PHYSICAL_ADDRESS at = taken;
    EXPECT_EQ(pool.allocatePages(AllocateAddress, EfiLoaderData, 2, &at), EFI_NOT_FOUND) << std::hex << taken;
  }
  // Below a limit: the highest free pages that end at or below it, under
  // pages already taken when they leave too little room above them.
  EFI_PHYSICAL_ADDRESS below = chosen + 8 * EFI_PAGE_SIZE - 1;
  ASSERT_EQ(pool.allocatePages(AllocateMaxAddress, EfiLoaderData, 5, &below), EFI_SUCCESS);
  EXPECT_EQ(below, chosen + 3 * EFI_PAGE_SIZE);
  // One page more is allowed now, but page 8 alone cannot hold two and pages 0 to 7 are taken, so
  // the search drops to just under chosen.
  EFI_PHYSICAL_ADDRESS under = chosen + 9 * EFI_PAGE_SIZE - 1;
  ASSERT_EQ(pool.allocatePages(AllocateMaxAddress, EfiLoaderData, 2, &under), EFI_SUCCESS);
  EXPECT_EQ(under, chosen - 2 * EFI_PAGE_SIZE);
  EXPECT_EQ(pool.freePages(under, 2), EFI_SUCCESS);
  EXPECT_EQ(pool.freePages(below, 5), EFI_SUCCESS);
  EXPECT_EQ(pool.freePages(chosen, 3), EFI_SUCCESS);

  EFI_PHYSICAL_ADDRESS unused = 0;
  EXPECT_EQ(pool.allocatePages(MaxAllocateType, EfiBootServicesData, 1, &unused), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.allocatePages(AllocateAnyPages, EfiConventionalMemory, 1, &unused), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.allocatePages(AllocateAnyPages, EfiBootServicesData, 0, &unused), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.allocatePages(AllocateAnyPages, EfiBootServicesData, 1, nullptr), EFI_INVALID_PARAMETER);
  for (EFI_PHYSICAL_ADDRESS noMemory :
       {PhysicalMemory::kLegacyHoleStart, PhysicalMemory::kLegacyHoleEnd - EFI_PAGE_SIZE, physical.end()}) {
    unused = noMemory;
    EXPECT_EQ(pool.allocatePages(AllocateAddress, EfiBootServicesData, 1, &unused), EFI_NOT_FOUND)
        << std::hex << noMemory;
  }
  EXPECT_EQ(pool.freePages(PhysicalMemory::kLegacyHoleStart,
                           (PhysicalMemory::kLegacyHoleEnd - PhysicalMemory::kLegacyHoleStart) / EFI_PAGE_SIZE),
            EFI_NOT_FOUND);
  // No page can end at or below address 0, so a limit of 0 finds nothing.
  unused = 0;
  EXPECT_EQ(pool.allocatePages(AllocateMaxAddress, EfiBootServicesData, 1, &unused), EFI_NOT_FOUND);

  // The key stands for the state of the memory map: refused frees must leave it alone, a
  // successful one must change it.
  const UINTN keyAfterAllocation = pool.mapKey();
  EXPECT_EQ(pool.free(reinterpret_cast<void*>(memory)), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.freePages(memory + 1, 2), EFI_INVALID_PARAMETER);
  // Pages go back as the whole allocation: a wrong count at the right start is an invalid
  // parameter, while an aligned address where no allocation starts is not found.
  EXPECT_EQ(pool.freePages(memory, 1), EFI_INVALID_PARAMETER);
  EXPECT_EQ(pool.freePages(memory + EFI_PAGE_SIZE, 1), EFI_NOT_FOUND);
  EXPECT_EQ(pool.mapKey(), keyAfterAllocation);
  EXPECT_EQ(pool.freePages(memory, 2), EFI_SUCCESS);
  EXPECT_NE(pool.mapKey(), keyAfterAllocation);
  // A second release of pages reports not found, whereas a second free of a buffer reports an
  // invalid parameter.
  EXPECT_EQ(pool.freePages(memory, 2), EFI_NOT_FOUND);
  EXPECT_TRUE(pool.outstanding().empty());
}

}  // namespace
}  // namespace qx::host
