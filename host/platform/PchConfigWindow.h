#pragma once
// The platform's PCI Express memory-mapped configuration window at
// 0xF8000000 (bus << 20 | device << 15 | function << 12 | offset) with the
// two chipset functions the firmware reads directly: the management-engine
// interface (bus 0, device 0x16, function 0) with its firmware status word at
// offset 0x40, and the SPI flash controller (bus 0, device 0x1F, function 5)
// whose BAR0 at offset 0x10 points at its registers, the 16-bit flash status
// at BAR + 4 (bit 13: the descriptor-override strap is not asserted). Every
// other function of the window reads all ones, as an absent one does.
// Each read of the window or of the SPI registers is on the timeline as
// "mmio-read" {address, width, value}.
//
// Description (member "hardware" of the machine, both optional):
//   "management_engine": {
//       "status": number (0)          the firmware status word
//       "device_id": number (0xA13A)  the interface's device identifier
//       "hidden": bool (false)        the interface is hidden: its whole
//                                     configuration space reads all ones
//       "status_hob": bool (hidden)   earlier phases left the status word in
//                                     the MeStatusHob GUID HOB }
//   "spi_flash": {
//       "bar": number (0xFE010000)    BAR0 (4 KiB aligned)
//       "flash_status": number        the 16-bit flash status register, or
//       "descriptor_override": bool   (false) the strap is asserted: bit 13
//                                     of a flash status of 0x2000 cleared }

#include <array>
#include <cstdint>
#include <optional>

#include <qx/ManagementEngine.h>
#include <uefi/Base.h>

namespace qx::host {

class DescriptionNode;
class Firmware;
class HobList;
class MmioSpace;

struct PchSettings {
  static constexpr uint64_t kWindowBase = 0xF8000000;
  static constexpr uint64_t kWindowSize = 0x4000000;  // 64 buses, below the TPM and the flash

  bool managementEnginePresent = false;
  uint32_t meStatus = 0;
  uint16_t meDeviceId = 0xA13A;
  bool meHidden = false;
  bool meStatusHob = false;
  uint32_t spiBar = 0xFE010000;
  uint16_t flashStatus = 0x2000;

  // Reads the "management_engine" and "spi_flash" members of the machine's
  // "hardware" (absent: no management engine, the strap not asserted).
  // Throws DescriptionError for a member of the wrong type or shape.
  static PchSettings fromDescription(const DescriptionNode& machine);
};

// The 256 configuration bytes of each function, as the window serves them.
std::array<uint8_t, 256> managementEngineConfig(const PchSettings& settings);
std::array<uint8_t, 256> spiControllerConfig(const PchSettings& settings);

// Maps the window and the SPI registers into `mmio`, recording reads on the
// firmware's timeline, and adds the MeStatusHob to `hobs` when the settings
// ask for it (call before the list is published).
void installPchConfigWindow(Firmware& firmware, MmioSpace& mmio, HobList& hobs, const PchSettings& settings);

}  // namespace qx::host
