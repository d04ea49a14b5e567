#pragma once
// The partition table of a disk, GPT or MBR, read the way the firmware's
// partition driver reads it: a GPT behind a protective MBR (primary header,
// else the backup at the last block), otherwise a classic MBR with its
// extended-partition chain. Nothing here writes to the disk.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <uefi/Base.h>

#include "host/partition/DiskReader.h"

namespace qx::host {

struct Partition {
  uint32_t number = 0;  // GPT: entry index + 1; MBR: slot 1-4, logical partitions from 5
  uint64_t startLba = 0;
  uint64_t sizeLba = 0;
  uint8_t mbrType = 0;                  // 1 PC-AT MBR, 2 GPT (the hard-drive node's MBRType)
  uint8_t signatureType = 0;            // 1 MBR disk signature, 2 GUID (the hard-drive node's SignatureType)
  std::array<uint8_t, 16> signature{};  // MBR: the disk signature in bytes 0-3; GPT: the unique partition GUID
  EFI_GUID typeGuid{};                  // GPT partition type
  uint8_t osType = 0;                   // MBR partition type byte
  uint64_t attributes = 0;              // GPT attribute bits
  std::u16string name;                  // GPT partition name
};

struct PartitionTable {
  enum class Kind { Gpt, Mbr };
  Kind kind = Kind::Mbr;
  bool usedBackupGpt = false;  // the primary GPT header or array was damaged
  std::vector<Partition> partitions;
};

// The MBR type bytes of an extended partition, whose logical partitions are chained.
bool isExtendedPartitionType(uint8_t osType);

// Reads the table.
// EFI_SUCCESS: `table` holds the partitions (possibly none for an empty GPT).
// EFI_NOT_FOUND: no usable table: no boot signature, a protective MBR whose
// GPT headers are both damaged, or an MBR whose partitions overlap or run
// past the disk. EFI_INVALID_PARAMETER: a block size below 512 or not a power
// of two. A read error is returned as the device reported it.
EFI_STATUS readPartitionTable(const DiskGeometry& disk, const ReadBytes& read, PartitionTable& table);

}  // namespace qx::host
