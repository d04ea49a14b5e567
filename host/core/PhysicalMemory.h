// The simulated physical address space of one power-on: a range of the
// process reserved at a fixed place below 4 GiB, where addresses are
// pointers, so that loaders that allocate below a limit or at an address
// they chose get memory they can use as it is. AllocatePages and the images
// the firmware maps come from here; GetMemoryMap describes it.
//
// Laid out as a PC's memory where the process allows it: from 64 KiB up,
// with conventional memory below 640 KiB (a Linux loader puts its real-mode
// data there) and the legacy hole of video memory and option ROMs from
// 640 KiB to 1 MiB, which is neither handed out nor described.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

class PhysicalMemory {
 public:
  static constexpr uint64_t kDefaultBytes = uint64_t{512} << 20;
  // Where the range goes when that part of the process is free; a second
  // machine alive at the same time takes the next free place.
  static constexpr EFI_PHYSICAL_ADDRESS kPreferredBase = 0x10000;
  static constexpr EFI_PHYSICAL_ADDRESS kLegacyHoleStart = 0xA0000;
  static constexpr EFI_PHYSICAL_ADDRESS kLegacyHoleEnd = 0x100000;

  // A range of a machine gone is taken again where one of this size is kept
  // (a few per process): cleared first, it reads as zeros, as a fresh mapping
  // does, and the pages the last power-on used are still in memory, so using
  // them again costs no page fault.
  explicit PhysicalMemory(uint64_t bytes = kDefaultBytes);
  // Keeps the range for the next machine, or unmaps it.
  ~PhysicalMemory();
  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  EFI_PHYSICAL_ADDRESS base() const { return base_; }
  EFI_PHYSICAL_ADDRESS end() const { return base_ + bytes_; }
  bool contains(EFI_PHYSICAL_ADDRESS address, uint64_t bytes) const {
    return address >= base_ && address <= end() && bytes <= end() - address;
  }

  // AllocatePages within the range: AllocateAnyPages takes the highest free
  // range that fits, AllocateMaxAddress the highest one that ends at or
  // below *address, AllocateAddress exactly [*address, +pages). The pages
  // are readable, writable and executable. EFI_NOT_FOUND when no such range is free (or
  // *address is not page aligned), EFI_OUT_OF_RESOURCES when nothing that
  // large is free at all.
  EFI_STATUS allocate(EFI_ALLOCATE_TYPE allocation, EFI_MEMORY_TYPE type, uint64_t pages,
                      EFI_PHYSICAL_ADDRESS* address);
  // Gives back a range allocate() handed out, exactly as allocated; false
  // for anything else. Its protections go back to read-write-execute.
  bool release(EFI_PHYSICAL_ADDRESS address, uint64_t pages);
  // Whether the allocation at `address` holds only pages that no allocation
  // of this range's life held before: they read as zeros (the range was clear
  // when this machine took it) unless code wrote where it had allocated
  // nothing. False for an address where no allocation starts.
  bool firstUse(EFI_PHYSICAL_ADDRESS address) const;
  // mprotect() over allocated pages; false when the pages are not all
  // allocated or the host refuses.
  bool protect(EFI_PHYSICAL_ADDRESS address, uint64_t bytes, int protection);
  // Fills allocated, writable pages with zeros: those the process has in
  // memory are written, the others handed back to the host, which maps zero
  // pages in on the next touch, so a large buffer (a framebuffer) costs only
  // what was used of it. False when the pages are not all allocated or the
  // host refuses; the caller clears them itself then.
  bool zero(EFI_PHYSICAL_ADDRESS address, uint64_t pages);

  // The whole range by address: each allocation with its type, the gaps as
  // conventional memory.
  std::vector<EFI_MEMORY_DESCRIPTOR> describe() const;

 private:
  struct Allocation {
    uint64_t pages;
    EFI_MEMORY_TYPE type;  // kNoMemory for the legacy hole
    bool firstUse = false;
  };
  static constexpr EFI_MEMORY_TYPE kNoMemory = EfiMaxMemoryType;
  bool isFree(EFI_PHYSICAL_ADDRESS address, uint64_t pages) const;
  // Adds pages to those allocated at some time in this range's life; true
  // when none of them was among them.
  bool noteUsed(EFI_PHYSICAL_ADDRESS address, uint64_t bytes);

  EFI_PHYSICAL_ADDRESS base_ = 0;
  uint64_t bytes_ = 0;
  std::map<EFI_PHYSICAL_ADDRESS, Allocation> allocations_;  // by start address
  // Start to end of the pages allocated at some time in this range's life,
  // merged where they touch: where the pages worth keeping are.
  std::map<EFI_PHYSICAL_ADDRESS, EFI_PHYSICAL_ADDRESS> used_;
};

}  // namespace qx::host
