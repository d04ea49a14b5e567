#pragma once
// The initrd device Linux's EFI stub looks for before any "initrd=" of its
// command line: a handle whose device path is the vendor media node
// 5568E427-68FC-4F3D-AC74-CA555231CC68 alone, with EFI_LOAD_FILE2_PROTOCOL
// handing out the initrd. Installed when the description names an initrd
// file ("initrd"); read afresh at every power-on.

namespace qx::host {

class Firmware;
struct MachineDescription;

inline constexpr char kInitrdDevicePathText[] = "VenMedia(5568E427-68FC-4F3D-AC74-CA555231CC68)";

// Throws std::runtime_error when the file can no longer be read.
void installInitrdDevice(Firmware& firmware, const MachineDescription& description);

}  // namespace qx::host
