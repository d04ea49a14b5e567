#pragma once
// The legacy timer hardware every PC has and loaders probe before they have
// any other clock: the 8254 timer's channel 2 (ports 0x42, 0x43) and system
// control port B (0x61) with its gate and output bits, plus the POST-code
// port 0x80, which takes writes. Image code reaches them with IN and OUT;
// the fault handler answers those here. Channel 2 counts down by a fixed
// step on every access of port B, so a loop that waits for its output ends.

#include <cstdint>

namespace qx::host::native {

// Performs an access of `width` bytes (1, 2 or 4) to `port`; false for a
// port this hardware does not decode (the access then faults). Safe to
// call from a signal handler.
bool legacyPortIn(uint16_t port, unsigned width, uint32_t& value);
bool legacyPortOut(uint16_t port, unsigned width, uint32_t value);

// Back to power-on state, for each new call into image code from the host.
void resetLegacyPorts();

}  // namespace qx::host::native
