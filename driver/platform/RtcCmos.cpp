/*
 * Reaches a CMOS bank by writing a register number to its index port and then moving one byte
 * through the port above it. The public routines look up the hardware protocol for themselves, so
 * the file keeps no state between calls. The two write routines store the byte first and then
 * rebuild the checksum by reading the whole range back, so the sum covers what the registers now
 * return.
 */
#include "driver/platform/RtcCmos.h"

#include <qx/HardwareAccess.h>

#include "driver/lib/ProtocolLookup.h"

static constexpr UINT8 StatusRegisterA = 0x0A;
static constexpr UINT8 UpdateInProgress = 0x80;

struct CHECKSUM_RANGE {
  UINT8 First;
  UINT8 End;  // the checksum's high byte; the low byte follows
};
static constexpr CHECKSUM_RANGE ChecksumRanges[] = {{0x10, 0x2E}, {0x40, 0x6E}};
static constexpr CHECKSUM_RANGE ExtendedChecksumRange = {0x10, 0x5E};

static QX_HARDWARE_ACCESS_PROTOCOL *LocateHardwareAccess() {
  return static_cast<QX_HARDWARE_ACCESS_PROTOCOL *>(LocateOptionalProtocol(&gQxHardwareAccessProtocolGuid));
}

// The index write selects the register that the data port then reaches, so the two accesses must
// stay together and in this order.
static UINT8 ReadRegister(QX_HARDWARE_ACCESS_PROTOCOL *Hardware, UINT16 IndexPort, UINT8 Index) {
  Hardware->IoWrite8(Hardware, IndexPort, Index);
  return Hardware->IoRead8(Hardware, static_cast<UINT16>(IndexPort + 1));
}

static VOID WriteRegister(QX_HARDWARE_ACCESS_PROTOCOL *Hardware, UINT16 IndexPort, UINT8 Index, UINT8 Value) {
  Hardware->IoWrite8(Hardware, IndexPort, Index);
  Hardware->IoWrite8(Hardware, static_cast<UINT16>(IndexPort + 1), Value);
}

// Registers adding up to 0x01F4 leave 0x01 in End and 0xF4 in End + 1. The sum cannot wrap, since
// even 255 registers of 0xFF make only 65025.
static VOID WriteChecksum(QX_HARDWARE_ACCESS_PROTOCOL *Hardware, UINT8 First, UINT8 End, UINT16 IndexPort) {
  UINT16 Sum = 0;
  for (UINTN Index = First; Index < End; Index++) {
    Sum = static_cast<UINT16>(Sum + ReadRegister(Hardware, IndexPort, static_cast<UINT8>(Index)));
  }
  WriteRegister(Hardware, IndexPort, End, static_cast<UINT8>(Sum >> 8));
  WriteRegister(Hardware, IndexPort, static_cast<UINT8>(End + 1), static_cast<UINT8>(Sum));
}

UINT8 ReadStandardCmos(UINT8 Index) {
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = LocateHardwareAccess();
  return Hardware != NULL ? ReadRegister(Hardware, CmosStandardIndexPort, Index) : 0xFF;
}

UINT8 ReadExtendedCmos(UINT8 Index) {
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = LocateHardwareAccess();
  return Hardware != NULL ? ReadRegister(Hardware, CmosExtendedIndexPort, Index) : 0xFF;
}

VOID WriteStandardCmos(UINT8 Index, const UINT8 *Value) {
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = LocateHardwareAccess();
  if (Hardware == NULL || Value == NULL) {
    return;
  }
  if (Index < StatusRegisterA) {
    // The clock registers must not be written while the chip updates them.
    while ((ReadRegister(Hardware, CmosStandardIndexPort, StatusRegisterA) & UpdateInProgress) != 0) {
    }
  }
  WriteRegister(Hardware, CmosStandardIndexPort, Index, *Value);
  for (const CHECKSUM_RANGE &Range : ChecksumRanges) {
    // End is outside the test: a write to 0x2D rebuilds the first checksum, while a write to 0x2E
    // or 0x2F is stored as given.
    if (Index >= Range.First && Index < Range.End) {
      WriteChecksum(Hardware, Range.First, Range.End, CmosStandardIndexPort);
    }
  }
}

VOID WriteExtendedCmos(UINT8 Index, const UINT8 *Value) {
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = LocateHardwareAccess();
  if (Hardware == NULL || Value == NULL) {
    return;
  }
  WriteRegister(Hardware, CmosExtendedIndexPort, Index, *Value);
  if (Index >= ExtendedChecksumRange.First && Index < ExtendedChecksumRange.End) {
    WriteChecksum(Hardware, ExtendedChecksumRange.First, ExtendedChecksumRange.End, CmosExtendedIndexPort);
  }
}

VOID UpdateCmosChecksum(UINT8 First, UINT8 End, UINT16 IndexPort) {
  QX_HARDWARE_ACCESS_PROTOCOL *Hardware = LocateHardwareAccess();
  // With End at 0xFF, End + 1 would wrap to register 0. End equal to First passes and stores a sum
  // of zero.
  if (Hardware == NULL || End < First || End == 0xFF) {
    return;
  }
  WriteChecksum(Hardware, First, End, IndexPort);
}
