/*
 * Serves port reads and writes over two banks of one 256-byte array. Writing an index port only
 * latches the byte; the data port then picks its cell from that latch, so the index is written
 * first. Data writes change the shared array and go on the timeline.
 */
#include "host/platform/CmosPorts.h"

#include <cstdio>

#include "host/machine/Timeline.h"

namespace qx::host {

namespace {
constexpr uint16_t kStandardIndex = 0x70;
constexpr uint16_t kStandardData = 0x71;
constexpr uint16_t kExtendedIndex = 0x72;
constexpr uint8_t kIndexMask = 0x7F;
}  // namespace

// Any port but 0x71 counts as extended: index 0x85 there gives 0x80 + 0x05 = 0x85.
size_t CmosPorts::offsetFor(uint16_t dataPort) const {
  return dataPort == kStandardData ? (standardIndex_ & kIndexMask) : 0x80 + (extendedIndex_ & kIndexMask);
}

uint8_t CmosPorts::read(uint16_t port) const {
  switch (port) {
    case kStandardIndex: return standardIndex_;
    case kExtendedIndex: return extendedIndex_;
    default: break;
  }
  uint8_t value = cmos_[offsetFor(port)];
  // Only the returned copy loses the bit; the stored byte keeps it.
  if (port == kStandardData && (standardIndex_ & kIndexMask) == kStatusRegisterA) value &= ~kUpdateInProgress;
  return value;
}

void CmosPorts::write(uint16_t port, uint8_t value) {
  switch (port) {
    case kStandardIndex: standardIndex_ = value; return;
    case kExtendedIndex: extendedIndex_ = value; return;
    default: break;
  }
  const size_t offset = offsetFor(port);
  cmos_[offset] = value;
  const bool standard = port == kStandardData;
  const unsigned index = offset & kIndexMask;
  char summary[64];
  std::snprintf(summary, sizeof summary, "%s[0x%02X] = 0x%02X", standard ? "standard" : "extended", index, value);
  timeline_.record("cmos-write", {{"bank", standard ? "standard" : "extended"}, {"index", index}, {"value", value}},
                   summary);
}

}  // namespace qx::host
