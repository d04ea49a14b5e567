// The header every service table starts with: signature, revision and size
// first, the CRC32 over the whole table once all of its members are set.
#pragma once

#include <cstring>

#include <uefi/TableHeader.h>

#include "host/core/Crc32.h"

namespace qx::host {

// Zeroes the table and fills its header; sealTable() follows once the
// members are in place.
template <typename Table>
void startTable(Table& table, UINT64 signature, UINT32 revision) {
  std::memset(&table, 0, sizeof table);
  table.Hdr.Signature = signature;
  table.Hdr.Revision = revision;
  table.Hdr.HeaderSize = sizeof(Table);
}

// Recomputes the header's CRC32 (computed with the field itself zero).
template <typename Table>
void sealTable(Table& table) {
  table.Hdr.CRC32 = 0;
  table.Hdr.CRC32 = crc32(&table, sizeof table);
}

}  // namespace qx::host
