// The maker's boot lists, as a setup program or a damaged flash could leave
// them, fed to the boot-order policy: the settings cache, admission, the sort
// keys, the BootOrder re-sort and the removal of options from the order and
// the lists. The input is read as
//   three variables, each a 1-byte length (0: absent) and its bytes:
//     QX_UefiBootOrder, QX_LegacyBootOrder, QX_BootOptions;
//   option count (1 byte, at most 12), then per option: number (2 bytes),
//   kind (1 byte: 0 disk, 1 legacy, 2 USB, 3 network), group flags (4 bytes),
//   attributes (1 byte) and a 1-byte length of optional data with its bytes.
// BootOrder lists the options in input order. The re-sort must keep exactly
// the numbers BootOrder held; removal must leave the lists' size alone and
// never raise a Count; nothing may leak.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <uefi/GlobalVariable.h>

#include "driver/bootopt/BootOrderList.h"
#include "driver/bootopt/BootOrderPolicy.h"
#include "driver/bootopt/LoadOptionArray.h"
#include "driver/bootopt/LoadOptionName.h"
#include "driver/bootopt/LoadOptionOrder.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/settings/PlatformVariables.h"
#include "fuzz/FuzzSupport.h"
#include "host/core/Firmware.h"
#include "host/machine/InitialVariable.h"
#include "host/machine/Machine.h"
#include "host/variables/VariableService.h"

namespace {

using qx::fuzz::check;

struct FreshMachine {
  FreshMachine() : machine(qx::host::MachineDescription{}), firmware(machine) {
    InitializeDriverGlobals(nullptr, firmware.systemTable());
    ClearBootOrderSettings();
  }
  ~FreshMachine() {
    ClearBootOrderSettings();
    InitializeDriverGlobals(nullptr, nullptr);
  }
  qx::host::Machine machine;
  qx::host::Firmware firmware;
};

using Input = qx::fuzz::FuzzInput;

std::vector<uint8_t> pathFor(uint8_t kind, uint8_t device) {
  std::vector<uint8_t> pci{0x01, 0x01, 0x06, 0x00, 0x00, device};
  std::vector<uint8_t> end{0x7F, 0xFF, 0x04, 0x00};
  std::vector<uint8_t> path;
  switch (kind % 4) {
    case 1:  // BBS node with DeviceType `device`
      path = {0x05, 0x01, 0x09, 0x00, device, 0x00, 0x00, 0x00, 0x00};
      break;
    case 2:  // USB
      path = pci;
      path.insert(path.end(), {0x03, 0x05, 0x06, 0x00, 0x01, 0x00});
      break;
    case 3:  // IPv4
      path = pci;
      path.push_back(0x03);
      path.push_back(0x0C);
      path.push_back(27);
      path.push_back(0);
      path.resize(path.size() + 23, 0);
      break;
    default:  // SATA disk
      path = pci;
      path.insert(path.end(), {0x03, 0x12, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00});
      break;
  }
  path.insert(path.end(), end.begin(), end.end());
  return path;
}

std::vector<uint16_t> readOrder(qx::host::Firmware& firmware) {
  std::vector<uint16_t> numbers;
  const qx::host::StoredVariable* order = firmware.variables().find(u"BootOrder", gEfiGlobalVariableGuid);
  if (order == nullptr) return numbers;
  for (size_t i = 0; i + 1 < order->data.size(); i += 2) numbers.push_back(order->data[i] | (order->data[i + 1] << 8));
  return numbers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshMachine fresh;
  qx::host::Firmware& firmware = fresh.firmware;
  Input input{data, size};

  const char16_t* listNames[] = {u"QX_UefiBootOrder", u"QX_LegacyBootOrder", u"QX_BootOptions"};
  for (const char16_t* name : listNames) {
    std::vector<uint8_t> bytes = input.take(input.byte());
    if (!bytes.empty()) firmware.variables().set(name, PlatformSettingsVariableGuid, 0x7, bytes);
  }

  std::vector<uint16_t> order;
  const size_t count = std::min<size_t>(input.byte(), 12);
  for (size_t i = 0; i < count; i++) {
    uint16_t number = static_cast<uint16_t>(input.byte() | (input.byte() << 8));
    uint8_t kind = input.byte();
    qx::host::LoadOptionFields option;
    option.attributes = input.byte();
    option.description = u"Fuzzed option";
    option.filePath = pathFor(kind, static_cast<uint8_t>(number));
    std::vector<uint8_t> flags = input.take(4);
    flags.resize(4, 0);
    option.groupFlags = flags[0] | (flags[1] << 8) | (flags[2] << 16) | (static_cast<uint32_t>(flags[3]) << 24);
    option.optionalData = input.take(input.byte());
    CHAR16 name[LoadOptionNameLength];
    LoadOptionVariableName(name, LoadOptionTypeBoot, number);
    firmware.variables().set(reinterpret_cast<const char16_t*>(name), gEfiGlobalVariableGuid, 0x7,
                             qx::host::encodeLoadOption(option));
    order.push_back(number);
  }
  if (!order.empty()) {
    std::vector<uint8_t> bytes;
    for (uint16_t number : order) {
      bytes.push_back(static_cast<uint8_t>(number));
      bytes.push_back(static_cast<uint8_t>(number >> 8));
    }
    firmware.variables().set(u"BootOrder", gEfiGlobalVariableGuid, 0x7, bytes);
  }
  const size_t poolBefore = firmware.pool().outstanding().size();

  LoadBootOrderSettings(TRUE);
  UINTN arrayCount = 0;
  BDS_LOAD_OPTION* options = GetLoadOptions(&arrayCount, LoadOptionTypeBoot, FALSE);
  for (UINTN i = 0; i < arrayCount; i++) {
    IsBootOptionAllowed(&options[i]);
    IsOptionDisabledInList(&options[i]);
    IsRemovableClassOption(&options[i]);
    check(GetBootPriority(&options[i]) <= UnlistedUefiBootPriority);
  }
  (void)FreeLoadOptions(options, arrayCount);  // EFI_NOT_FOUND only for no array

  std::vector<uint16_t> before = readOrder(firmware);
  (void)SortBootOrder();  // any status: the order is compared below
  std::vector<uint16_t> after = readOrder(firmware);
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  check(before == after);

  const qx::host::StoredVariable* list = firmware.variables().find(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
  const bool hadList = list != nullptr;
  const size_t listSize = hadList ? list->data.size() : 0;
  for (uint16_t number : order) {
    const qx::host::StoredVariable* current =
        firmware.variables().find(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
    const unsigned countBefore =
        current != nullptr && current->data.size() >= 2 ? current->data[0] | (current->data[1] << 8) : 0;
    (void)RemoveFromOrder(u"BootOrder", number);  // any status: the store is checked below
    current = firmware.variables().find(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
    check((current != nullptr ? current->data.size() : 0) == listSize);
    if (current != nullptr && current->data.size() >= 2) {
      check(static_cast<unsigned>(current->data[0] | (current->data[1] << 8)) <= countBefore);
    }
  }

  // The list helper on the raw bytes, padded to its layout.
  if (hadList) {
    UINT8 raw[BootOrderListSize] = {};
    const qx::host::StoredVariable* current =
        firmware.variables().find(u"QX_UefiBootOrder", PlatformSettingsVariableGuid);
    if (current != nullptr) std::copy_n(current->data.begin(), std::min(current->data.size(), sizeof(raw)), raw);
    for (uint16_t number : order) BootOrderListRemoveOption(raw, number);
  }
  check(firmware.pool().outstanding().size() == poolBefore);
  return 0;
}
