// Boot descriptions from what a disk says about itself: ATA identify data
// (AHCI, IDE) and SCSI inquiry data of any bytes, read through the disk-info
// protocol of a disk on any bus, and NVMe controller names of any text. A
// description holds only characters of the data it came from, ends within
// its buffer, and every buffer is freed.
// The input is read as
//   bus (1 byte: AHCI, IDE, SCSI, USB, NVMe);
//   the identify data (512 bytes), then the inquiry data (96 bytes);
//   the rest, two bytes a character, is the NVMe controller name.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <uefi/DevicePath.h>
#include <uefi/Protocol/DiskInfo.h>

#include "driver/bootopt/BootDescription.h"
#include "driver/lib/PoolMemory.h"
#include "fuzz/FuzzSupport.h"
#include "host/devicepath/DevicePathText.h"
#include "host/devices/storage/DiskInfo.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::FuzzInput;
using qx::fuzz::sharedFirmware;

template <size_t N>
std::array<uint8_t, N> bytesFrom(FuzzInput& in) {
  std::array<uint8_t, N> bytes{};
  for (uint8_t& byte : bytes) byte = in.byte();
  return bytes;
}

// The length of a description, which must end within the pool block it
// was handed out in.
size_t checkedLength(qx::host::Pool& pool, const CHAR16* description) {
  for (const qx::host::Pool::Block& block : pool.outstanding()) {
    if (block.address != description) continue;
    const size_t characters = block.size / sizeof(CHAR16);
    const size_t length = std::find(description, description + characters, 0) - description;
    check(length < characters);
    return length;
  }
  check(false);  // not a pool buffer
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  const size_t buffersBefore = fw.pool().outstanding().size();
  FuzzInput in{data, size};
  const auto bus = static_cast<qx::host::DiskInfo::Bus>(in.byte() % 5);
  const std::array<uint8_t, 512> identify = bytesFrom<512>(in);
  const std::array<uint8_t, 96> inquiry = bytesFrom<96>(in);
  qx::host::DiskInfo diskInfo(bus, identify, inquiry);

  // One handle for the run (see UsbStringDescriptorFuzz: a handle per input
  // grows the handle database for good).
  static std::vector<uint8_t> path = qx::host::devicePathFromText("PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)");
  static EFI_HANDLE handle = [&fw] {
    EFI_HANDLE made = nullptr;
    check(fw.handles().installProtocol(&made, gEfiDevicePathProtocolGuid, path.data()) == EFI_SUCCESS);
    return made;
  }();
  check(fw.handles().installProtocol(&handle, gEfiDiskInfoProtocolGuid, diskInfo.protocol()) == EFI_SUCCESS);
  if (CHAR16* description = GetDiskInfoDescription(handle)) {
    const size_t length = checkedLength(fw.pool(), description);
    // ATA: the 40 model bytes; SCSI: vendor, a space and product.
    check(length <= 40);
    FreePool(description);
  }
  // No PCI controller lies on the path, so this ends without a name.
  check(GetNvmeDescription(handle) == nullptr);
  check(fw.handles().uninstallProtocol(handle, gEfiDiskInfoProtocolGuid, diskInfo.protocol()) == EFI_SUCCESS);

  std::vector<CHAR16> name;
  while (in.offset < in.size) name.push_back(in.word());
  name.push_back(0);
  if (CHAR16* description = NvmeDescriptionFromControllerName(name.data())) {
    const size_t length = checkedLength(fw.pool(), description);
    check(length <= 39 + 1 + 19);
    FreePool(description);
  }

  check(fw.pool().outstanding().size() == buffersBefore);
  qx::fuzz::forgetTimeline();
  return 0;
}
