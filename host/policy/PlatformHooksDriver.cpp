/*
 * Builds the platform hook table in memory and installs it as a protocol. The constructor links
 * the device records into a list, gathers pointers to the names and writes the addresses of both
 * lists into the table, so install() has only to publish the table. The table holds raw pointers
 * into this object, which must therefore stay alive for as long as firmware can read the table.
 */
#include "host/policy/PlatformHooksDriver.h"

#include <cstring>
#include <stdexcept>

#include "host/core/Firmware.h"

namespace qx::host {

PlatformHooksDriver::PlatformHooksDriver(const std::vector<DevicePresence>& devices,
                                         const std::vector<std::u16string>& preserved)
    : table_(PlatformBdsHooksSize / sizeof(uint64_t), 0), records_(devices.size()), names_(preserved) {
  static_assert(PlatformBdsHooksSize % sizeof(uint64_t) == 0);
  // A circular doubly linked list through the records, closed at the head.
  head_[0] = head_[1] = head_;
  // The records got their final count in the initializer list, so these addresses stay valid. With
  // two records the forward chain is head_, record 0, record 1, head_.
  for (size_t index = 0; index < records_.size(); ++index) {
    PLATFORM_DEVICE_PRESENCE_RECORD& record = records_[index];
    record.GroupKey = devices[index].group;
    record.Present = devices[index].present ? 1 : 0;
    record.ForwardLink = index + 1 < records_.size() ? static_cast<void*>(&records_[index + 1]) : head_;
    record.BackLink = index > 0 ? static_cast<void*>(&records_[index - 1]) : head_;
  }
  if (!records_.empty()) {
    head_[0] = &records_.front();
    head_[1] = &records_.back();
  }
  // The pointers aim into the buffers of names_, the object's own copy; changing a name or
  // resizing names_ later would leave them dangling.
  for (std::u16string& name : names_) namePointers_.push_back(reinterpret_cast<CHAR16*>(name.data()));
  nameList_.Names = namePointers_.empty() ? nullptr : namePointers_.data();
  nameList_.Count = namePointers_.size();

  void* headAddress = head_;
  void* namesAddress = &nameList_;
  std::memcpy(table() + PlatformBdsHooksDevicePresenceListOffset, &headAddress, sizeof(headAddress));
  std::memcpy(table() + PlatformBdsHooksPreservedNamesOffset, &namesAddress, sizeof(namesAddress));
}

void PlatformHooksDriver::install(Firmware& firmware) {
  EFI_HANDLE handle = nullptr;
  if (firmware.handles().installProtocol(&handle, PlatformBdsHooksProtocolGuid, table()) != EFI_SUCCESS) {
    throw std::runtime_error("cannot install the platform hook table");
  }
}

}  // namespace qx::host
