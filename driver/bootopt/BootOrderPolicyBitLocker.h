// Recognising boot options whose disk holds a BitLocker-encrypted volume,
// so that booting can take its measures for them.
#pragma once

#include <uefi/Protocol/BlockIo.h>
#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// TRUE when the 512-byte Sector starts a BitLocker volume: bytes 3..10 are
// "-FVE-FS-", bytes 14..20 are zero, the UINT16 at 22 and the UINT32 at 32
// are 0. FALSE for NULL.
BOOLEAN IsBitLockerVolume(const UINT8 *Sector);

// TRUE when the disk behind BlockIo holds a BitLocker volume: in one of the
// four MBR partitions of block 0 (each read at its starting sector), or, when
// no MBR entry starts at sector 0 and none matched, in block 0 itself. Block
// sizes other than 512 bytes are read whole and tested on their first 512.
// FALSE when block 0 cannot be read or BlockIo is NULL.
BOOLEAN IsBitLockerDisk(EFI_BLOCK_IO_PROTOCOL *BlockIo);

// TRUE when A and B run through the same PCI chain: walking both to their
// PCI nodes in turn, each pair agrees in device and function, until A runs
// out (B running out first gives FALSE); then the result is
// IsDevicePathContained(A, B). FALSE when A is NULL or empty.
BOOLEAN IsSamePciChain(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B);

// TRUE when Option boots from a non-removable disk holding a BitLocker
// volume: some Block I/O handle with a device path on Option's PCI chain
// (for a BBS option the path after its BBS node; for others the handle's
// path cut at its first hard-drive node, against the option's path expanded
// from a hard-drive short form) has fixed media and IsBitLockerDisk.
BOOLEAN IsBitLockerBootOption(const BDS_LOAD_OPTION *Option);
