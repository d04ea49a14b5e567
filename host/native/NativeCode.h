// Running native x64 image code inside the host process.
//
// Image code lives in ranges of memory the host marks as native code (the
// physical memory of a power-on). It is entered only through call(), with
// the UEFI calling convention. Such code carries no unwind information the
// host's C++ runtime could read, so every native frame is described to the
// unwinder as returning straight to the innermost call(): an exception a
// host service throws while native code called it (the end of a boot, Exit)
// passes over the native frames and goes on in the host as usual. Faults in
// native code (bad memory accesses, privileged or invalid instructions) and
// native code that runs for kSpinGuardMs without calling the firmware end
// the innermost call() with a NativeFault.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace qx::host::native {

// Wall time native code may run without a single firmware service call.
inline constexpr uint64_t kSpinGuardMs = 3000;

// Marks [begin, end) as native code; removeCodeRange takes the same range
// back. At most eight ranges at once; std::length_error beyond that.
void addCodeRange(uint64_t begin, uint64_t end);
void removeCodeRange(uint64_t begin, uint64_t end);
bool isNativeCode(uint64_t address);

// Tells the spin guard that native code reached the firmware.
void noteServiceCall();

struct NativeFault : std::runtime_error {
  enum class Kind { Fault, Spin };
  NativeFault(Kind kind, int signal, uint64_t pc, std::string what)
      : std::runtime_error(std::move(what)), kind(kind), signal(signal), pc(pc) {}
  Kind kind;
  int signal;   // 0 for a spin
  uint64_t pc;  // the native instruction that faulted or was spinning
};

// Calls the native function at `function` with the UEFI calling
// convention and up to four integer arguments; returns its RAX. Throws
// NativeFault as above; exceptions of host services it calls pass through.
uint64_t call(uint64_t function, uint64_t a0 = 0, uint64_t a1 = 0, uint64_t a2 = 0, uint64_t a3 = 0);

// How deep call() is nested now (0: no native code is running).
unsigned depth();

}  // namespace qx::host::native
