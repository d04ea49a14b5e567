// The RTC CMOS of the standard bank (index port 0x70, data port 0x71): reads,
// and writes that keep the two checksummed ranges of the bank valid; and the
// extended bank (ports 0x72/0x73) with its one checksummed range.
//
//   registers written   checksum covers   stored at
//   0x10..0x2D          0x10..0x2D        0x2E (high byte), 0x2F (low byte)
//   0x40..0x6D          0x40..0x6D        0x6E (high byte), 0x6F (low byte)
//
// The checksum is the 16-bit sum of the range's bytes. The ports are reached
// through QX_HARDWARE_ACCESS_PROTOCOL, located at each call; without it reads
// yield 0xFF (an empty bus) and writes do nothing.
#pragma once

#include <uefi/Uefi.h>

// The diagnostics request: register 0x0E bit 1, honoured (and cleared) by the
// hot-key stage of the next boot.
inline constexpr UINT8 CmosDiagnosticsRequestRegister = 0x0E;
inline constexpr UINT8 CmosDiagnosticsRequestBit = 0x02;

// Register Index of the standard bank.
UINT8 ReadStandardCmos(UINT8 Index);

// Register Index of the extended bank (index port 0x72, data port 0x73).
UINT8 ReadExtendedCmos(UINT8 Index);

// Writes *Value to register Index. For a clock register (below 0x0A) it first
// waits until register 0x0A bit 7 (update in progress) reads 0. A register of
// a checksummed range gets that range's checksum rewritten. A NULL Value
// writes nothing.
VOID WriteStandardCmos(UINT8 Index, const UINT8 *Value);

// Writes *Value to register Index of the extended bank; a register of
// 0x10..0x5D gets that range's checksum rewritten (high byte in 0x5E, low
// byte in 0x5F). A NULL Value writes nothing.
VOID WriteExtendedCmos(UINT8 Index, const UINT8 *Value);

// Sums registers First .. End - 1 through IndexPort / IndexPort + 1 and
// stores the high byte of the 16-bit sum in register End and the low byte in
// register End + 1. Nothing happens when End < First or End + 1 would leave
// the bank.
VOID UpdateCmosChecksum(UINT8 First, UINT8 End, UINT16 IndexPort);
