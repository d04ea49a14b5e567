// The load-option parser and the boot-option array builder on arbitrary
// variable contents. The input is read as
//   flags (1 byte): bit 0 BootNext present, bit 1 BootNext cut to 1 byte,
//                   bit 2 build the driver array, bit 3 handle BootNext,
//                   bit 4 a QX_UefiBootOrder list follows
//   BootNext (2 bytes), the list (104 bytes, when flagged),
//   order count (1 byte, at most 16) and that many UINT16 option numbers,
//   then one option per listed number: a 2-byte length and that many bytes.
// Every option's data is also validated in a buffer of exactly its size.
// The array must hold only well-formed records, each found again by the
// search, written back and read again unchanged; nothing may leak.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionVariable.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathCompare.h"
#include "driver/lib/BaseString.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/settings/PlatformVariables.h"
#include "fuzz/FuzzSupport.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/variables/VariableService.h"

namespace {

using qx::fuzz::check;

// Every input gets a machine of its own: inputs stay independent (a crash
// reproduces from its input alone), and the allocations of one run are all
// freed by its end, which keeps libFuzzer's leak checks cheap.
struct FreshMachine {
  FreshMachine() : machine(qx::host::MachineDescription{}), firmware(machine) {
    InitializeDriverGlobals(nullptr, firmware.systemTable());
  }
  ~FreshMachine() { InitializeDriverGlobals(nullptr, nullptr); }
  qx::host::Machine machine;
  qx::host::Firmware firmware;
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::vector<uint8_t> take(size_t count) {
    size_t n = count < size_ - offset_ ? count : size_ - offset_;
    std::vector<uint8_t> bytes(data_ + offset_, data_ + offset_ + n);
    offset_ += n;
    return bytes;
  }
  uint8_t byte() {
    std::vector<uint8_t> b = take(1);
    return b.empty() ? 0 : b[0];
  }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
};

std::u16string optionName(UINT32 type, uint16_t number) {
  CHAR16 name[LoadOptionNameLength];
  LoadOptionVariableName(name, type, number);
  return std::u16string(name);
}

void checkRecord(const BDS_LOAD_OPTION& option, UINT32 type) {
  check(option.OptionType == type);
  check(option.Description != nullptr);
  check(GetDevicePathSize(option.FilePath) != 0);
  check((option.OptionalData == nullptr) == (option.OptionalDataSize == 0));
  check(option.TrailerTag == LoadOptionTrailerTag);
  StrLen(option.Description);
}

// A record written by the driver reads back as the same record.
void checkRoundTrip(BDS_LOAD_OPTION& option) {
  if (LoadOptionToVariable(&option) != EFI_SUCCESS) return;  // the store may be full
  CHAR16 name[LoadOptionNameLength];
  LoadOptionVariableName(name, option.OptionType, option.OptionNumber);
  BDS_LOAD_OPTION again{};
  check(VariableToLoadOption(name, &again, &gEfiGlobalVariableGuid) == EFI_SUCCESS);
  check(again.OptionNumber == option.OptionNumber && again.Attributes == option.Attributes);
  check(again.GroupFlags == option.GroupFlags);
  check(StrCmp(again.Description, option.Description) == 0);
  check(IsSameDevicePath(again.FilePath, option.FilePath));
  check(IsSameBuffer(again.OptionalData, again.OptionalDataSize, option.OptionalData, option.OptionalDataSize));
  FreeLoadOption(&again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshMachine fresh;
  qx::host::Firmware& firmware = fresh.firmware;
  qx::host::VariableService& variables = firmware.variables();
  Reader input(data, size);

  uint8_t flags = input.byte();
  std::vector<uint8_t> bootNext = input.take(2);
  std::vector<uint8_t> list = (flags & 0x10) != 0 ? input.take(104) : std::vector<uint8_t>{};
  UINT32 type = (flags & 0x4) != 0 ? LoadOptionTypeDriver : LoadOptionTypeBoot;
  size_t orderCount = input.byte() % 17;
  std::vector<uint8_t> order = input.take(orderCount * 2);

  auto store = [&](std::u16string name, const EFI_GUID& guid, uint32_t attributes, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) variables.set(name, guid, attributes, bytes);
  };
  if ((flags & 0x1) != 0) {
    if ((flags & 0x2) != 0 && !bootNext.empty()) bootNext.resize(1);
    store(u"BootNext", gEfiGlobalVariableGuid, 0x7, bootNext);
  }
  store(u"QX_UefiBootOrder", PlatformSettingsVariableGuid, 0x7, list);
  store(type == LoadOptionTypeBoot ? u"BootOrder" : u"DriverOrder", gEfiGlobalVariableGuid, 0x7, order);
  for (size_t i = 0; i + 1 < order.size(); i += 2) {
    uint16_t number = static_cast<uint16_t>(order[i] | (order[i + 1] << 8));
    std::vector<uint8_t> option = input.take(input.u16());
    IsValidLoadOptionData(option.data(), option.size());
    store(optionName(type, number), gEfiGlobalVariableGuid, 0x7, option);
  }
  if ((flags & 0x1) != 0 && bootNext.size() == 2) {
    // The BootNext option may be one that the order does not list.
    std::vector<uint8_t> option = input.take(input.u16());
    store(optionName(LoadOptionTypeBoot, static_cast<uint16_t>(bootNext[0] | (bootNext[1] << 8))),
          gEfiGlobalVariableGuid, 0x7, option);
  }

  size_t buffersBefore = firmware.pool().outstanding().size();
  UINTN count = 0;
  BDS_LOAD_OPTION* options = GetLoadOptions(&count, type, (flags & 0x8) != 0 ? TRUE : FALSE);
  check((options == nullptr) == (count == 0));
  for (UINTN i = 0; i < count; i++) {
    checkRecord(options[i], type);
    INTN found = FindLoadOption(&options[i], options, count, TRUE);
    check(found >= 0 && static_cast<UINTN>(found) <= i);
    checkRoundTrip(options[i]);
  }
  if (count > 0) {
    // Removing by description and path takes out exactly one record.
    UINTN left = count;
    BDS_LOAD_OPTION probe = options[count - 1];
    probe.Description = AllocateCopyString(options[count - 1].Description);
    check(probe.Description != nullptr && RemoveMatchingLoadOption(&probe, options, &left) && left == count - 1);
    FreePool(probe.Description);
    count = left;
  }
  if (options != nullptr) (void)FreeLoadOptions(options, count);
  check(firmware.pool().outstanding().size() == buffersBefore);
  return 0;
}
