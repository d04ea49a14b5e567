// Folder-backed volumes, in-memory volumes and load-file devices of the
// machine description.
#pragma once

#include <cstdint>
#include <span>

namespace qx::host {

class Firmware;
class Machine;

// Called once per power-on, before the driver is loaded. Each device of the
// description (docs/machine-description.md, "devices") gets a handle with its
// device path and
//   folder-volume, memory-volume: EFI_SIMPLE_FILE_SYSTEM_PROTOCOL (read-only)
//                                 and EFI_BLOCK_IO_PROTOCOL media information;
//   load-file:                    EFI_LOAD_FILE_PROTOCOL handing out its image.
// The objects behind the handles live as long as the power-on (Firmware::keep).
// Throws std::runtime_error naming the
// device when a folder cannot be used or a handle cannot be installed.
void installVolumes(Firmware& firmware, Machine& machine);

// The size a volume reports: its hard-drive node's partition size when the
// path has one, otherwise `fallback`.
uint64_t volumeSizeFromDevicePath(std::span<const uint8_t> devicePath, uint64_t fallback);

}  // namespace qx::host
