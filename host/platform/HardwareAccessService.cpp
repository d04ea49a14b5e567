#include "host/platform/HardwareAccessService.h"

#include "host/core/Firmware.h"

namespace qx::host {

namespace {

HardwareAccessService& self(QX_HARDWARE_ACCESS_PROTOCOL* This) {
  Firmware::enter();
  return *reinterpret_cast<HardwareAccessService*>(This);
}

UINT8 EFIAPI hwIoRead8(QX_HARDWARE_ACCESS_PROTOCOL* This, UINT16 port) {
  return This == nullptr ? 0xFF : self(This).ioRead8(port);
}

VOID EFIAPI hwIoWrite8(QX_HARDWARE_ACCESS_PROTOCOL* This, UINT16 port, UINT8 value) {
  if (This != nullptr) self(This).ioWrite8(port, value);
}

UINT8 EFIAPI hwMmioRead8(QX_HARDWARE_ACCESS_PROTOCOL* This, UINT64 address) {
  return This == nullptr ? 0xFF : self(This).mmio().read8(address);
}

UINT32 EFIAPI hwMmioRead32(QX_HARDWARE_ACCESS_PROTOCOL* This, UINT64 address) {
  return This == nullptr ? 0xFFFFFFFF : self(This).mmio().read32(address);
}

}  // namespace

HardwareAccessService::HardwareAccessService(Firmware& firmware, std::array<uint8_t, 256>& cmos)
    : protocol_{QX_HARDWARE_ACCESS_PROTOCOL_REVISION, hwIoRead8, hwIoWrite8, hwMmioRead8, hwMmioRead32},
      firmware_(firmware),
      cmos_(cmos, firmware.timeline()) {}

void HardwareAccessService::install() {
  EFI_HANDLE handle = nullptr;
  firmware_.handles().installProtocol(&handle, gQxHardwareAccessProtocolGuid, &protocol_);
}

}  // namespace qx::host
