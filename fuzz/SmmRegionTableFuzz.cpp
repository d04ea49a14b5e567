// The driver's SMM region allocator on region tables that lie: descriptor
// sizes, counts, types, size marks, page counts that overflow and starts that
// are 0 or wrap the address space. The table is laid out in an exact-size
// buffer, so a read past its last descriptor is a read past the buffer, and
// every region that starts at real memory owns exactly the pages it claims.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <qx/SmmCommunicationRegion.h>

#include "driver/ui/SmmRegion.h"
#include "fuzz/FuzzSupport.h"
#include "host/common/LittleEndian.h"

namespace {

using qx::fuzz::sharedFirmware;

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t take(size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at_ < size_ ? data_[at_++] : 0) << (8 * i);
    return value;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

struct PageFree {
  void operator()(uint8_t* pages) const { std::free(pages); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  Input input(data, size);
  uint32_t descriptorSize = static_cast<uint32_t>(input.take(1) % 97);
  size_t entries = input.take(1) % 9;

  std::vector<uint8_t> table(SmmRegionTableHeaderSize + entries * descriptorSize);
  qx::host::writeLe32(&table[SmmRegionTableEntriesOffset], static_cast<uint32_t>(entries));
  qx::host::writeLe32(&table[SmmRegionTableDescriptorSizeOffset], descriptorSize);
  std::vector<std::unique_ptr<uint8_t[], PageFree>> regions;
  for (size_t i = 0; i < entries && descriptorSize >= SmmRegionDescriptorMinimumSize; ++i) {
    uint8_t* descriptor = &table[SmmRegionTableHeaderSize + i * descriptorSize];
    uint8_t mode = static_cast<uint8_t>(input.take(1));
    uint64_t pages = input.take(1) % 4;
    uint64_t start = 0;
    switch (mode % 4) {
      case 0:  // real memory of exactly the claimed pages
        if (pages != 0) {
          regions.emplace_back(static_cast<uint8_t*>(std::aligned_alloc(SmmRegionPageSize, pages * SmmRegionPageSize)));
          start = reinterpret_cast<uintptr_t>(regions.back().get());
        }
        break;
      case 1:  // starts at 0
        break;
      case 2:  // a page count whose byte size overflows
        start = 0x1000;
        pages = (1ull << 52) | input.take(2);
        break;
      case 3:  // wraps the address space
        start = ~0ull - 0xFFF;
        pages = pages + 1;
        break;
    }
    qx::host::writeLe32(descriptor + SmmRegionTypeOffset, (mode & 0x80) ? 7u : static_cast<uint32_t>(input.take(1)));
    qx::host::writeLe64(descriptor + SmmRegionPhysicalStartOffset, start);
    qx::host::writeLe64(descriptor + SmmRegionPagesOffset, pages);
    qx::host::writeLe64(descriptor + SmmRegionAttributeOffset, input.take(8));
  }
  fw.installConfigurationTable(gSmmCommunicationRegionTableGuid, table.data());

  for (int round = 0; round < 4; ++round) {
    VOID* address = nullptr;
    UINTN want = static_cast<UINTN>(input.take(2)) + 1;
    // For coverage: any status is an answer; what counts is that nothing crashes.
    (void)SmmRegionAllocate(want, &address);
    (void)SmmRegionFindFree(0x4F, &address);
  }
  SmmRegionRelease();
  SmmRegionReset();
  SmmRegionRelease();

  fw.installConfigurationTable(gSmmCommunicationRegionTableGuid, nullptr);
  return 0;
}
