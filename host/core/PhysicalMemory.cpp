#include "host/core/PhysicalMemory.h"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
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

}  // namespace

PhysicalMemory::PhysicalMemory(uint64_t bytes) : bytes_(bytes & ~uint64_t{EFI_PAGE_MASK}) {
  void* memory = nullptr;
  for (EFI_PHYSICAL_ADDRESS candidate : kCandidateBases) {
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
  munmap(reinterpret_cast<void*>(base_), bytes_);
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
  allocations_.emplace(chosen, Allocation{pages, type});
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
  // A private anonymous mapping reads as zeros after MADV_DONTNEED.
  return madvise(reinterpret_cast<void*>(address), pages * EFI_PAGE_SIZE, MADV_DONTNEED) == 0;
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
