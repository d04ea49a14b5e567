#include "host/core/PhysicalMemory.h"

#include <sys/mman.h>

#include <cstring>

#include <gtest/gtest.h>

namespace qx::host {
namespace {

bool allZero(EFI_PHYSICAL_ADDRESS address, uint64_t bytes) {
  const auto* at = reinterpret_cast<const uint8_t*>(address);
  for (uint64_t index = 0; index < bytes; ++index) {
    if (at[index] != 0) return false;
  }
  return true;
}

void fill(EFI_PHYSICAL_ADDRESS address, uint64_t bytes, uint8_t value) {
  std::memset(reinterpret_cast<void*>(address), value, bytes);
}

// The next machine of the process takes the range of the last one again:
// nothing the last power-on wrote may be visible in it, wherever it wrote.
TEST(PhysicalMemory, ARangeTakenAgainReadsAsZerosWhereverTheLastMachineWrote) {
  EFI_PHYSICAL_ADDRESS kept = 0;
  EFI_PHYSICAL_ADDRESS freed = 0;
  EFI_PHYSICAL_ADDRESS readOnly = 0;
  EFI_PHYSICAL_ADDRESS stray = 0;
  EFI_PHYSICAL_ADDRESS base = 0;
  {
    PhysicalMemory memory;
    base = memory.base();
    ASSERT_EQ(memory.allocate(AllocateAnyPages, EfiBootServicesData, 4, &kept), EFI_SUCCESS);
    fill(kept, 4 * EFI_PAGE_SIZE, 0x5A);
    ASSERT_EQ(memory.allocate(AllocateAnyPages, EfiLoaderData, 2, &freed), EFI_SUCCESS);
    fill(freed, 2 * EFI_PAGE_SIZE, 0x6B);
    ASSERT_TRUE(memory.release(freed, 2));
    ASSERT_EQ(memory.allocate(AllocateAnyPages, EfiLoaderCode, 1, &readOnly), EFI_SUCCESS);
    fill(readOnly, EFI_PAGE_SIZE, 0xC3);
    ASSERT_TRUE(memory.protect(readOnly, EFI_PAGE_SIZE, PROT_READ));
    // Code that writes where it allocated nothing.
    stray = memory.base() + 64 * EFI_PAGE_SIZE + 0x123;
    fill(stray, 16, 0x7E);
  }
  PhysicalMemory next;
  ASSERT_EQ(next.base(), base) << "the range was not taken again";
  EXPECT_TRUE(allZero(kept, 4 * EFI_PAGE_SIZE));
  EXPECT_TRUE(allZero(freed, 2 * EFI_PAGE_SIZE));
  EXPECT_TRUE(allZero(readOnly, EFI_PAGE_SIZE));
  EXPECT_TRUE(allZero(stray, 16));
  // The same pages come out again, writable as any fresh pages are.
  EFI_PHYSICAL_ADDRESS again = 0;
  ASSERT_EQ(next.allocate(AllocateAnyPages, EfiBootServicesData, 4, &again), EFI_SUCCESS);
  EXPECT_EQ(again, kept);
  EFI_PHYSICAL_ADDRESS code = readOnly;
  ASSERT_EQ(next.allocate(AllocateAddress, EfiLoaderData, 1, &code), EFI_SUCCESS);
  fill(code, EFI_PAGE_SIZE, 0x11);
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(code), 0x11);
}

// What a display relies on to skip clearing a framebuffer that is black already.
TEST(PhysicalMemory, FirstUseTellsPagesNoAllocationOfThisMachineHeld) {
  EFI_PHYSICAL_ADDRESS first = 0;
  {
    PhysicalMemory memory;
    ASSERT_EQ(memory.allocate(AllocateAnyPages, EfiBootServicesData, 4, &first), EFI_SUCCESS);
    EXPECT_TRUE(memory.firstUse(first));
    EFI_PHYSICAL_ADDRESS below = 0;
    ASSERT_EQ(memory.allocate(AllocateAnyPages, EfiBootServicesData, 2, &below), EFI_SUCCESS);
    EXPECT_EQ(below, first - 2 * EFI_PAGE_SIZE);
    EXPECT_TRUE(memory.firstUse(below)) << "touching an earlier allocation is no reuse";
    ASSERT_TRUE(memory.release(first, 4));
    EFI_PHYSICAL_ADDRESS again = first;
    ASSERT_EQ(memory.allocate(AllocateAddress, EfiBootServicesData, 1, &again), EFI_SUCCESS);
    EXPECT_FALSE(memory.firstUse(again));
    EFI_PHYSICAL_ADDRESS straddling = below - EFI_PAGE_SIZE;
    ASSERT_TRUE(memory.release(below, 2));
    ASSERT_EQ(memory.allocate(AllocateAddress, EfiBootServicesData, 2, &straddling), EFI_SUCCESS);
    EXPECT_FALSE(memory.firstUse(straddling));
    EXPECT_FALSE(memory.firstUse(straddling + EFI_PAGE_SIZE)) << "no allocation starts there";
  }
  // The next machine takes the range cleared: its pages are new to it.
  PhysicalMemory next;
  EFI_PHYSICAL_ADDRESS taken = first;
  ASSERT_EQ(next.allocate(AllocateAddress, EfiBootServicesData, 4, &taken), EFI_SUCCESS);
  EXPECT_TRUE(next.firstUse(taken));
}

TEST(PhysicalMemory, ZeroClearsPagesWhetherOrNotTheyWereTouched) {
  PhysicalMemory memory;
  EFI_PHYSICAL_ADDRESS pages = 0;
  ASSERT_EQ(memory.allocate(AllocateAnyPages, EfiMemoryMappedIO, 8, &pages), EFI_SUCCESS);
  for (uint64_t page : {0, 1, 5, 7}) fill(pages + page * EFI_PAGE_SIZE + 8, 100, 0xEE);
  ASSERT_TRUE(memory.zero(pages, 8));
  EXPECT_TRUE(allZero(pages, 8 * EFI_PAGE_SIZE));
  // Not all allocated: refused, nothing cleared.
  fill(pages, 1, 0x01);
  EXPECT_FALSE(memory.zero(pages, 9));
  EXPECT_EQ(*reinterpret_cast<const uint8_t*>(pages), 0x01);
}

}  // namespace
}  // namespace qx::host
