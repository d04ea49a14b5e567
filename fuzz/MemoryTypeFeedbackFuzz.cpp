// The memory-type feedback on what earlier phases and the DXE core hand it:
// a HOB list of any shape (a phase hand-off table that lies about its length
// or end, GUID HOBs of any length, no terminator), or the HOB as earlier
// phases build it from a "MemoryTypeInformation" variable of any contents;
// and a used-pages table of up to 64 entries, with or without its
// terminator. Every list and table lies in an exact-size buffer, so a read
// past its end is caught; whatever the feedback writes to the variable is
// the HOB's data, and nothing it allocated stays behind.
// The input is read as
//   mode (1 byte): bit 0 the HOB list is the input's own bytes, else it is
//     built from the variable; bits 1-2 the boot mode (full configuration,
//     default settings, recovery, or 4 bytes of the input);
//   table entry count (1 byte, at most 64), the entries (8 bytes each);
//   the variable's size (2 bytes) and bytes when the list is built from it;
//   otherwise: the hand-off table's type, length (2 bytes each), its end
//     offset (2 bytes) and the rest of the list.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <uefi/Hob.h>

#include "driver/boot/MemoryTypeFeedback.h"
#include "driver/firmware/FirmwareContext.h"
#include "fuzz/FuzzSupport.h"
#include "host/core/BootEnd.h"
#include "host/platform/HobList.h"
#include "host/variables/VariableStore.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::FuzzInput;
using qx::fuzz::sharedFirmware;

constexpr size_t kTableEntries = 64;  // the most the feedback searches

uint32_t word32(FuzzInput& in) {
  const uint32_t low = in.word();
  return low | static_cast<uint32_t>(in.word()) << 16;
}

uint32_t bootModeFrom(uint8_t mode, FuzzInput& in) {
  switch ((mode >> 1) & 3) {
    case 0: return BOOT_WITH_FULL_CONFIGURATION;
    case 1: return BOOT_WITH_DEFAULT_SETTINGS;
    case 2: return BOOT_IN_RECOVERY_MODE;
    default: return word32(in);
  }
}

// A HOB list from the input's bytes behind a hand-off table whose type,
// length and end the input chooses (the end always within the list, as the
// earlier phases' memory is). Kept in 8-byte words, as HOBs are aligned.
std::vector<uint64_t> rawHobList(FuzzInput& in, uint32_t bootMode) {
  EFI_HOB_HANDOFF_INFO_TABLE handoff{};
  handoff.Header.HobType = in.word();
  handoff.Header.HobLength = in.word();
  handoff.BootMode = bootMode;
  const uint16_t endOffset = in.word();
  std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&handoff),
                             reinterpret_cast<const uint8_t*>(&handoff) + sizeof handoff);
  const std::vector<uint8_t> rest = in.take(in.size);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  // A list may also be shorter than its hand-off table claims.
  if (handoff.Header.HobType != EFI_HOB_TYPE_HANDOFF) bytes.resize(rest.size() % (bytes.size() + 1));
  bytes.resize((bytes.size() + 7) & ~size_t{7});
  std::vector<uint64_t> words(bytes.size() / 8);
  if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  if (words.size() * 8 >= sizeof handoff && handoff.Header.HobType == EFI_HOB_TYPE_HANDOFF) {
    auto* base = reinterpret_cast<uint8_t*>(words.data());
    const size_t end = endOffset % (words.size() * 8 - sizeof(EFI_HOB_GENERIC_HEADER) + 1);
    const uint64_t address = reinterpret_cast<uintptr_t>(base + end);
    std::memcpy(base + offsetof(EFI_HOB_HANDOFF_INFO_TABLE, EfiEndOfHobList), &address, sizeof address);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  FuzzInput in{data, size};
  const uint8_t mode = in.byte();
  const uint32_t bootMode = bootModeFrom(mode, in);

  std::vector<EFI_MEMORY_TYPE_INFORMATION> table(kTableEntries);
  const size_t used = in.byte() % (kTableEntries + 1);
  for (size_t i = 0; i < used; ++i) table[i] = {word32(in), word32(in)};
  // An exact-size copy: a search past the 64th entry reads outside it.
  std::vector<uint8_t> tableBytes(reinterpret_cast<const uint8_t*>(table.data()),
                                  reinterpret_cast<const uint8_t*>(table.data() + table.size()));

  qx::host::VariableStore& store = fw.machine().store();
  std::vector<uint64_t> rawList;
  qx::host::HobList builtList(fw);
  if ((mode & 1) != 0) {
    rawList = rawHobList(in, bootMode);
    fw.installConfigurationTable(gEfiHobListGuid, rawList.empty() ? nullptr : rawList.data());
  } else {
    const size_t variableSize = in.word() % 2048;
    const std::vector<uint8_t> variable = in.take(variableSize);
    if (!variable.empty()) {
      check(store.write({u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid, MemoryTypeInformationAttributes,
                         variable}) == EFI_SUCCESS);
    }
    builtList.setBootMode(bootMode);
    builtList.addMemoryTypeInformation(store);
    builtList.publish();
  }
  fw.installConfigurationTable(gEfiMemoryTypeInformationGuid, tableBytes.data());
  gFirmwareContext.HobList = nullptr;  // looked up afresh for this input's list

  const size_t buffersBefore = fw.pool().outstanding().size();
  try {
    UpdateMemoryTypeInformation();
  } catch (const qx::host::BootEnd&) {
    // The feedback may reset the machine; the variable is written by then.
  }
  check(fw.pool().outstanding().size() == buffersBefore);
  // What the feedback wrote is the HOB's data, entries and terminator, whole.
  const qx::host::StoredVariable* written = store.find(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid);
  if ((mode & 1) != 0 && written != nullptr) {
    const EFI_HOB_GUID_TYPE* hob = GetFirstGuidHob(&gEfiMemoryTypeInformationGuid);
    check(hob != nullptr);
    const size_t hobData = hob->Header.HobLength - sizeof(EFI_HOB_GUID_TYPE);
    check(written->data.size() == hobData &&
          (hobData == 0 || std::memcmp(written->data.data(), hob + 1, hobData) == 0));
  }

  (void)store.erase(u"MemoryTypeInformation", gEfiMemoryTypeInformationGuid);  // absent is fine
  fw.installConfigurationTable(gEfiMemoryTypeInformationGuid, nullptr);
  fw.installConfigurationTable(gEfiHobListGuid, nullptr);
  gFirmwareContext.HobList = nullptr;
  qx::fuzz::forgetTimeline();
  return 0;
}
