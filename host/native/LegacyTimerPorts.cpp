/*
 * Answers byte-wide accesses to ports 0x42, 0x43 and 0x61 from one shared timer state and accepts
 * writes to 0x80 without effect. Image code writes a reload value low byte first, opens the gate
 * through bit 0 of port B and then polls port B, and those reads are what move the count. Nothing
 * here follows real time.
 */
#include "host/native/LegacyTimerPorts.h"

namespace qx::host::native {

namespace {

constexpr uint16_t kPortB = 0x61;
constexpr uint16_t kChannel2 = 0x42;
constexpr uint16_t kTimerControl = 0x43;
constexpr uint16_t kPostCode = 0x80;
// Timer ticks (1.193182 MHz) that pass with each access of port B.
constexpr uint32_t kTicksPerAccess = 0x400;

struct Timer {
  uint8_t portB = 0;  // bit 0: channel 2 gate, bit 1: speaker
  uint32_t reload = 0x10000;
  uint32_t count = 0x10000;
  bool lowByteNext = true;  // for the LSB-then-MSB access mode
  bool latched = false;
  uint16_t latch = 0;
  bool refresh = false;  // bit 4 of port B toggles with every read
} gTimer;

bool output() { return gTimer.count == 0; }

void tick() {
  if ((gTimer.portB & 1) == 0) return;
  // Stops at zero instead of wrapping, because output() tests for exactly zero. From 0x10000, the
  // 64th gated read of port B gets there.
  gTimer.count = gTimer.count > kTicksPerAccess ? gTimer.count - kTicksPerAccess : 0;
}

}  // namespace

void resetLegacyPorts() { gTimer = Timer{}; }

bool legacyPortIn(uint16_t port, unsigned width, uint32_t& value) {
  if (width != 1) return false;
  switch (port) {
    case kPortB:
      tick();
      gTimer.refresh = !gTimer.refresh;
      value = (gTimer.portB & 0x03) | (gTimer.refresh ? 0x10 : 0) | (output() ? 0x20 : 0);
      return true;
    case kChannel2: {
      const uint16_t current = gTimer.latched ? gTimer.latch : static_cast<uint16_t>(gTimer.count);
      value = gTimer.lowByteNext ? (current & 0xFF) : (current >> 8);
      if (!gTimer.lowByteNext) gTimer.latched = false;
      // Reads and writes share this toggle; a control write for channel 2 sets it back to the low
      // byte.
      gTimer.lowByteNext = !gTimer.lowByteNext;
      return true;
    }
    default: return false;
  }
}

bool legacyPortOut(uint16_t port, unsigned width, uint32_t value) {
  if (port == kPostCode) return true;
  if (width != 1) return false;
  switch (port) {
    case kPortB: gTimer.portB = value & 0x03; return true;
    case kTimerControl:
      if ((value >> 6) != 2) return true;  // other channels drive nothing here
      if (((value >> 4) & 3) == 0) {       // latch the count
        gTimer.latched = true;
        gTimer.latch = static_cast<uint16_t>(gTimer.count);
      }
      gTimer.lowByteNext = true;
      return true;
    case kChannel2:
      if (gTimer.lowByteNext) {
        gTimer.reload = (gTimer.reload & 0xFF00) | (value & 0xFF);
      } else {
        gTimer.reload = (gTimer.reload & 0x00FF) | ((value & 0xFF) << 8);
        // The count starts over only once the high byte arrives, and a reload of 0 stands for the
        // full 65536 ticks.
        gTimer.count = gTimer.reload == 0 ? 0x10000 : gTimer.reload;
      }
      gTimer.lowByteNext = !gTimer.lowByteNext;
      return true;
    default: return false;
  }
}

}  // namespace qx::host::native
