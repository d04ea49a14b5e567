#pragma once
// The hand-off blocks earlier boot phases leave for DXE, published as the
// HOB-list configuration table: the phase hand-off table first (with the boot
// mode), the GUID HOBs the machine has, and the end-of-list HOB.
//
// As earlier phases do, the memory-type information GUID HOB is built from
// the "MemoryTypeInformation" variable when it holds a well-formed table,
// otherwise from the platform's default bucket sizes.
//
// The list lives at one fixed place for the whole process, as it would in
// memory the earlier phases reserved: every power-on writes its own list
// there, so a pointer a driver kept from an earlier power-on reads the
// current list rather than freed memory.

#include <uefi/Hob.h>

#include <cstdint>
#include <span>
#include <vector>

namespace qx::host {

class Firmware;
class VariableStore;

class HobList {
 public:
  struct MemoryTypeBucket {
    uint32_t type;
    uint32_t pages;
  };
  // The platform's bucket sizes before any feedback.
  static const std::vector<MemoryTypeBucket>& defaultMemoryTypeBuckets();

  explicit HobList(Firmware& firmware);
  HobList(const HobList&) = delete;
  HobList& operator=(const HobList&) = delete;

  // Bytes the fixed place holds; GUID HOBs beyond it are left out.
  static constexpr size_t kCapacityBytes = 64 * 1024;

  // Rebuilds the list and installs it (again) as the configuration table.
  void publish();

  void setBootMode(EFI_BOOT_MODE mode);
  // Appends a GUID HOB carrying `data` (padded to 8 bytes as HOBs are).
  void addGuidHob(const EFI_GUID& guid, std::span<const uint8_t> data);
  // The memory-type information HOB from the store's variable or the defaults.
  void addMemoryTypeInformation(const VariableStore& store);
  // The same with `platformBuckets` in place of the built-in bucket sizes;
  // replaces a memory-type information HOB added before.
  void setMemoryTypeInformation(const VariableStore& store, const std::vector<MemoryTypeBucket>& platformBuckets);

  std::span<const uint8_t> bytes() const;

 private:
  struct GuidHob {
    EFI_GUID guid;
    std::vector<uint8_t> data;
  };

  Firmware& firmware_;
  EFI_BOOT_MODE bootMode_ = BOOT_WITH_FULL_CONFIGURATION;
  std::vector<GuidHob> guidHobs_;
  size_t size_ = 0;
};

}  // namespace qx::host
