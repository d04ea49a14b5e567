#include "host/core/PhysicalMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>

#include "host/core/FixedMapping.h"
#include "host/core/FlashWindow.h"
#include "host/native/NativeCode.h"

namespace qx::host {

namespace {

// Places for the range, the preferred one first (the lowest the kernel lets
// a process map when vm.mmap_min_addr is at its usual 64 KiB); all of them
// end below 0x7FFF8000, where the address sanitizer keeps its shadow memory.
constexpr EFI_PHYSICAL_ADDRESS kCandidateBases[] = {PhysicalMemory::kPreferredBase, 0x20100000, 0x40100000, 0x60000000};

// Loaders run code from pages they allocated (modules, a kernel they
// placed themselves), as firmware without a memory protection policy lets
// them; images that ask for W^X get it from NativeImage.
constexpr int kAllocatedProtection = PROT_READ | PROT_WRITE | PROT_EXEC;

// Pages in memory that a clear writes zeros into rather than hands back: the
// next power-on of the process uses about the same pages again, and a page
// already there costs it no fault. Beyond this (a loader that filled memory)
// the pages go back to the host.
constexpr uint64_t kKeptResidentBytes = uint64_t{32} << 20;
// Ranges of machines gone, kept mapped for the next machine of the process.
constexpr size_t kMaxIdleRanges = 2;

// Makes [address, +bytes) read as zeros. Pages in memory are cleared in place
// while `keepBytes` lasts (less what they take); the rest are handed back to the host (MADV_DONTNEED),
// which maps zero pages in on the next touch and also drops pages that were
// swapped out, which mincore does not count as in memory. False when the host
// refuses; the range is then not known to be clear.
bool clearRange(uint64_t address, uint64_t bytes, uint64_t& keepBytes) {
  constexpr uint64_t kChunkPages = 4096;
  unsigned char resident[kChunkPages];
  const auto handBack = [](uint64_t from, uint64_t to) {
    return from == to || madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0;
  };
  const auto isResident = [&resident](uint64_t page) { return (resident[page] & 1) != 0; };
  for (uint64_t chunk = address; chunk < address + bytes;) {
    const uint64_t pages = std::min(kChunkPages, (address + bytes - chunk) / EFI_PAGE_SIZE);
    if (mincore(reinterpret_cast<void*>(chunk), pages * EFI_PAGE_SIZE, resident) != 0) {
      return handBack(chunk, address + bytes);
    }
    for (uint64_t page = 0; page < pages;) {
      const uint64_t outStart = page;
      while (page < pages && !isResident(page)) ++page;
      if (!handBack(chunk + outStart * EFI_PAGE_SIZE, chunk + page * EFI_PAGE_SIZE)) return false;
      const uint64_t inStart = page;
      while (page < pages && isResident(page)) ++page;
      const uint64_t cleared = std::min((page - inStart) * EFI_PAGE_SIZE, keepBytes);
      std::memset(reinterpret_cast<void*>(chunk + inStart * EFI_PAGE_SIZE), 0, cleared);
      keepBytes -= cleared;
      if (!handBack(chunk + inStart * EFI_PAGE_SIZE + cleared, chunk + page * EFI_PAGE_SIZE)) return false;
    }
    chunk += pages * EFI_PAGE_SIZE;
  }
  return true;
}

// Makes a whole range that a machine used read as zeros, every page
// read-write-execute. Pages it allocated are cleared keeping those in memory,
// where the next power-on will allocate again; anything else (code that wrote
// where it allocated nothing) is handed back to the host. False when the host
// refused a step and the range is not known to be clear.
bool clearWholeRange(uint64_t base, uint64_t bytes, const std::map<uint64_t, uint64_t>& used) {
  if (mprotect(reinterpret_cast<void*>(base), bytes, kAllocatedProtection) != 0) return false;
  uint64_t keepBytes = kKeptResidentBytes;
  uint64_t at = base;
  for (const auto& [start, last] : used) {
    if (start > at && madvise(reinterpret_cast<void*>(at), start - at, MADV_DONTNEED) != 0) return false;
    if (!clearRange(start, last - start, keepBytes)) return false;
    at = last;
  }
  return at == base + bytes || madvise(reinterpret_cast<void*>(at), base + bytes - at, MADV_DONTNEED) == 0;
}

// Ranges of machines gone, still mapped, so that the next machine of the
// process takes one instead of mapping a range anew and faulting every page
// it touches in again. A range is cleared when it is taken, not when its
// machine goes: the last machine of a process leaves it as it is.
class IdleRanges {
 public:
  // The lowest idle range of exactly `bytes`, where a fresh mapping would
  // have gone, cleared; 0 when none is kept or it cannot be cleared. Ranges
  // of other sizes are unmapped then: the new range may want their place.
  uint64_t take(uint64_t bytes) {
    std::unique_lock lock(mutex_);
    auto lowest = ranges_.end();
    for (auto range = ranges_.begin(); range != ranges_.end(); ++range) {
      if (range->bytes == bytes && (lowest == ranges_.end() || range->base < lowest->base)) lowest = range;
    }
    if (lowest == ranges_.end()) {
      for (const Range& range : ranges_) munmap(reinterpret_cast<void*>(range.base), range.bytes);
      ranges_.clear();
      return 0;
    }
    Range taken = std::move(*lowest);
    ranges_.erase(lowest);
    lock.unlock();
    if (clearWholeRange(taken.base, taken.bytes, taken.used)) return taken.base;
    munmap(reinterpret_cast<void*>(taken.base), taken.bytes);
    return 0;
  }
  // Takes the range of a machine gone with the pages it allocated; false
  // when enough are kept, and the caller unmaps it.
  bool keep(uint64_t base, uint64_t bytes, std::map<uint64_t, uint64_t>&& used) {
    std::lock_guard lock(mutex_);
    if (ranges_.size() == kMaxIdleRanges) return false;
    ranges_.push_back({base, bytes, std::move(used)});
    return true;
  }

 private:
  struct Range {
    uint64_t base;
    uint64_t bytes;
    std::map<uint64_t, uint64_t> used;
  };
  std::mutex mutex_;
  std::vector<Range> ranges_;
};

IdleRanges& idleRanges() {
  static IdleRanges* ranges = new IdleRanges;  // never destroyed: machines may go while the process exits
  return *ranges;
}

}  // namespace

PhysicalMemory::PhysicalMemory(uint64_t bytes) : bytes_(bytes & ~uint64_t{EFI_PAGE_MASK}) {
  void* memory = reinterpret_cast<void*>(idleRanges().take(bytes_));
  for (EFI_PHYSICAL_ADDRESS candidate : kCandidateBases) {
    if (memory != nullptr) break;
    if (candidate + bytes_ > 0x7FFF0000) continue;
    if ((memory = mapFixedAnonymous(candidate, bytes_, kAllocatedProtection)) != nullptr) break;
  }
  // Anywhere at all, rather than no machine: only limits below 4 GiB fail then.
  if (memory == nullptr) {
    memory = mmap(nullptr, bytes_, kAllocatedProtection, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
  }
  base_ = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(memory);
  native::addCodeRange(base_, end());
  if (base_ < kLegacyHoleStart && end() > kLegacyHoleEnd) {
    allocations_.emplace(kLegacyHoleStart, Allocation{(kLegacyHoleEnd - kLegacyHoleStart) / EFI_PAGE_SIZE, kNoMemory});
  }
  // Without it a loader's probe of the flash faults; the machine still runs.
  (void)mapFlashWindow();
}

PhysicalMemory::~PhysicalMemory() {
  native::removeCodeRange(base_, end());
  if (!idleRanges().keep(base_, bytes_, std::move(used_))) munmap(reinterpret_cast<void*>(base_), bytes_);
}

bool PhysicalMemory::noteUsed(EFI_PHYSICAL_ADDRESS address, uint64_t bytes) {
  EFI_PHYSICAL_ADDRESS last = address + bytes;
  auto next = used_.upper_bound(address);
  bool firstUse = next == used_.end() || next->first >= last;
  // Ranges that touch or overlap the new one are merged into it.
  if (next != used_.begin() && std::prev(next)->second >= address) {
    --next;
    firstUse = firstUse && next->second == address;
    address = next->first;
  }
  while (next != used_.end() && next->first <= last) {
    last = std::max(last, next->second);
    next = used_.erase(next);
  }
  used_.emplace(address, last);
  return firstUse;
}

bool PhysicalMemory::firstUse(EFI_PHYSICAL_ADDRESS address) const {
  auto found = allocations_.find(address);
  return found != allocations_.end() && found->second.firstUse;
}

bool PhysicalMemory::isFree(EFI_PHYSICAL_ADDRESS address, uint64_t pages) const {
  if (pages > bytes_ / EFI_PAGE_SIZE || !contains(address, pages * EFI_PAGE_SIZE)) return false;
  const EFI_PHYSICAL_ADDRESS last = address + pages * EFI_PAGE_SIZE;
  auto next = allocations_.lower_bound(address);
  if (next != allocations_.end() && next->first < last) return false;
  if (next != allocations_.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second.pages * EFI_PAGE_SIZE > address) return false;
  }
  return true;
}

EFI_STATUS PhysicalMemory::allocate(EFI_ALLOCATE_TYPE allocation, EFI_MEMORY_TYPE type, uint64_t pages,
                                    EFI_PHYSICAL_ADDRESS* address) {
  if (pages == 0 || pages > bytes_ / EFI_PAGE_SIZE) return EFI_OUT_OF_RESOURCES;
  const uint64_t size = pages * EFI_PAGE_SIZE;
  EFI_PHYSICAL_ADDRESS chosen = 0;
  if (allocation == AllocateAddress) {
    if ((*address & EFI_PAGE_MASK) != 0 || !isFree(*address, pages)) return EFI_NOT_FOUND;
    chosen = *address;
  } else {
    bool found = false;
    // Highest first, as firmware hands out memory from the top down.
    EFI_PHYSICAL_ADDRESS limit = end();
    if (allocation == AllocateMaxAddress) {
      if (*address < base_ || *address - base_ + 1 < size) return EFI_NOT_FOUND;
      if (*address < end()) limit = (*address + 1) & ~uint64_t{EFI_PAGE_MASK};
    }
    EFI_PHYSICAL_ADDRESS gapEnd = end();
    for (auto it = allocations_.rbegin();; ++it) {
      const EFI_PHYSICAL_ADDRESS gapStart =
          it == allocations_.rend() ? base_ : it->first + it->second.pages * EFI_PAGE_SIZE;
      const EFI_PHYSICAL_ADDRESS top = std::min(gapEnd, limit);
      if (top >= gapStart + size) {
        chosen = top - size;
        found = true;
        break;
      }
      if (it == allocations_.rend()) break;
      gapEnd = it->first;
    }
    if (!found) return allocation == AllocateMaxAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }
  allocations_.emplace(chosen, Allocation{pages, type, noteUsed(chosen, size)});
  *address = chosen;
  return EFI_SUCCESS;
}

bool PhysicalMemory::release(EFI_PHYSICAL_ADDRESS address, uint64_t pages) {
  auto found = allocations_.find(address);
  if (found == allocations_.end() || found->second.pages != pages || found->second.type == kNoMemory) return false;
  mprotect(reinterpret_cast<void*>(address), pages * EFI_PAGE_SIZE, kAllocatedProtection);
  allocations_.erase(found);
  return true;
}

bool PhysicalMemory::protect(EFI_PHYSICAL_ADDRESS address, uint64_t bytes, int protection) {
  if ((address & EFI_PAGE_MASK) != 0 || !contains(address, bytes)) return false;
  auto owner = allocations_.upper_bound(address);
  if (owner == allocations_.begin()) return false;
  --owner;
  const EFI_PHYSICAL_ADDRESS ownerEnd = owner->first + owner->second.pages * EFI_PAGE_SIZE;
  if (address + bytes > ownerEnd || owner->second.type == kNoMemory) return false;
  return mprotect(reinterpret_cast<void*>(address), bytes, protection) == 0;
}

bool PhysicalMemory::zero(EFI_PHYSICAL_ADDRESS address, uint64_t pages) {
  auto owner = allocations_.upper_bound(address);
  if (owner == allocations_.begin() || (address & EFI_PAGE_MASK) != 0) return false;
  --owner;
  const EFI_PHYSICAL_ADDRESS ownerEnd = owner->first + owner->second.pages * EFI_PAGE_SIZE;
  if (pages > (ownerEnd - address) / EFI_PAGE_SIZE) return false;
  uint64_t keepBytes = pages * EFI_PAGE_SIZE;
  return clearRange(address, pages * EFI_PAGE_SIZE, keepBytes);
}

std::vector<EFI_MEMORY_DESCRIPTOR> PhysicalMemory::describe() const {
  std::vector<EFI_MEMORY_DESCRIPTOR> map;
  EFI_PHYSICAL_ADDRESS at = base_;
  const auto gapUpTo = [&](EFI_PHYSICAL_ADDRESS next) {
    if (next > at) map.push_back({EfiConventionalMemory, at, 0, (next - at) / EFI_PAGE_SIZE, EFI_MEMORY_WB});
  };
  for (const auto& [start, allocation] : allocations_) {
    gapUpTo(start);
    if (allocation.type != kNoMemory) {
      map.push_back({static_cast<UINT32>(allocation.type), start, 0, allocation.pages, EFI_MEMORY_WB});
    }
    at = start + allocation.pages * EFI_PAGE_SIZE;
  }
  gapUpTo(end());
  return map;
}

}  // namespace qx::host
