/*
 * Connects the protocol's plain function table to the machine's CMOS ports and register windows.
 * The functions ignore their protocol pointer and look up the running service on each call, so it
 * does not matter through which copy of the table they are reached. Without a service, reads give
 * all ones and writes are dropped.
 */
#include "host/platform/HardwareAccessService.h"

#include "host/core/Firmware.h"

namespace qx::host {

namespace {

// A machine without the service behaves as an empty bus.
HardwareAccessService* running() { return Firmware::enter().kept<HardwareAccessService>(); }

UINT8 EFIAPI hwIoRead8(QX_HARDWARE_ACCESS_PROTOCOL*, UINT16 port) {
  HardwareAccessService* hardware = running();
  return hardware == nullptr ? 0xFF : hardware->ioRead8(port);
}

VOID EFIAPI hwIoWrite8(QX_HARDWARE_ACCESS_PROTOCOL*, UINT16 port, UINT8 value) {
  if (HardwareAccessService* hardware = running()) hardware->ioWrite8(port, value);
}

UINT8 EFIAPI hwMmioRead8(QX_HARDWARE_ACCESS_PROTOCOL*, UINT64 address) {
  HardwareAccessService* hardware = running();
  return hardware == nullptr ? 0xFF : hardware->mmio().read8(address);
}

UINT32 EFIAPI hwMmioRead32(QX_HARDWARE_ACCESS_PROTOCOL*, UINT64 address) {
  HardwareAccessService* hardware = running();
  return hardware == nullptr ? 0xFFFFFFFF : hardware->mmio().read32(address);
}

const QX_HARDWARE_ACCESS_PROTOCOL kHardwareAccessProtocol{QX_HARDWARE_ACCESS_PROTOCOL_REVISION, hwIoRead8, hwIoWrite8,
                                                          hwMmioRead8, hwMmioRead32};

}  // namespace

HardwareAccessService::HardwareAccessService(Firmware& firmware, std::array<uint8_t, 256>& cmos)
    : firmware_(firmware), protocol_(kHardwareAccessProtocol), cmos_(cmos, firmware.timeline()) {}

// Hands out the address of the member table, not a copy, so this object must stay alive while
// callers can still use the protocol.
void HardwareAccessService::install() {
  EFI_HANDLE handle = nullptr;
  firmware_.handles().installProtocol(&handle, gQxHardwareAccessProtocolGuid, protocol());
}

}  // namespace qx::host
