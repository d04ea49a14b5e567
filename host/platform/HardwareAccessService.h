#pragma once
// QX_HARDWARE_ACCESS_PROTOCOL of the machine: port I/O reaches the CMOS
// banks, MMIO reads the register windows. Ports nothing decodes read all
// ones and ignore writes.
//
// Every call reaches the hardware of the running power-on (the service
// Firmware::keep holds newest). Each service has its own copy of the table,
// so a test that replaces a member for its own power-on changes no other.

#include <qx/HardwareAccess.h>

#include "host/platform/CmosPorts.h"
#include "host/platform/MmioSpace.h"

namespace qx::host {

class Firmware;

class HardwareAccessService {
 public:
  HardwareAccessService(Firmware& firmware, std::array<uint8_t, 256>& cmos);
  HardwareAccessService(const HardwareAccessService&) = delete;
  HardwareAccessService& operator=(const HardwareAccessService&) = delete;

  // Installs the protocol on a new handle.
  void install();

  QX_HARDWARE_ACCESS_PROTOCOL* protocol() { return &protocol_; }
  MmioSpace& mmio() { return mmio_; }

  uint8_t ioRead8(uint16_t port) const { return CmosPorts::decodes(port) ? cmos_.read(port) : 0xFF; }
  void ioWrite8(uint16_t port, uint8_t value) {
    if (CmosPorts::decodes(port)) cmos_.write(port, value);
  }

 private:
  Firmware& firmware_;
  QX_HARDWARE_ACCESS_PROTOCOL protocol_;
  CmosPorts cmos_;
  MmioSpace mmio_;
};

}  // namespace qx::host
