#pragma once
// The RTC's battery-backed CMOS behind its two index/data port pairs: the
// standard bank (ports 0x70/0x71, bytes 0x00-0x7F of the machine's CMOS) and
// the extended bank (ports 0x72/0x73, bytes 0x80-0xFF). Bit 7 of an index
// selects nothing (on port 0x70 it is the NMI mask). Every data write is
// recorded as "cmos-write" {bank, index, value}.
//
// The clock never reports an update in progress (register A, bit 7), so code
// that waits for the end of an update does not wait for ever.

#include <array>
#include <cstdint>
#include <optional>

namespace qx::host {

class Timeline;

class CmosPorts {
 public:
  static constexpr uint8_t kStatusRegisterA = 0x0A;
  static constexpr uint8_t kUpdateInProgress = 0x80;

  CmosPorts(std::array<uint8_t, 256>& cmos, Timeline& timeline) : cmos_(cmos), timeline_(timeline) {}

  // True for the four ports this device decodes.
  static bool decodes(uint16_t port) { return port >= 0x70 && port <= 0x73; }

  // Reads of an index port give back the index last written.
  uint8_t read(uint16_t port) const;
  void write(uint16_t port, uint8_t value);

 private:
  size_t offsetFor(uint16_t dataPort) const;

  std::array<uint8_t, 256>& cmos_;
  Timeline& timeline_;
  uint8_t standardIndex_ = 0;
  uint8_t extendedIndex_ = 0;
};

}  // namespace qx::host
