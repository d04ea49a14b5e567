// The firmware flash as a PC decodes it: the 16 MiB just below 4 GiB read
// as the BIOS region of the flash chip. Loaders probe it (a boot loader's
// file-system drivers look for a ROM header through the pointer in its
// last dword), so reading there must work as it does on hardware. Its
// contents are not modelled: the window reads as zeros, which carry no
// header of any kind, and writing to it faults as writing to flash does
// nothing useful.
#pragma once

#include <cstdint>

namespace qx::host {

inline constexpr uint64_t kFlashWindowBytes = uint64_t{16} << 20;
inline constexpr uint64_t kFlashWindowBase = (uint64_t{1} << 32) - kFlashWindowBytes;

// Maps the window into the process once (it is the same for every
// machine); false when that part of the process is taken, so the window
// is not there.
bool mapFlashWindow();

}  // namespace qx::host
