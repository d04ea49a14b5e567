#pragma once
// The media hard-drive device-path node (4/1) of a partition.

#include "host/devicepath/DevicePath.h"
#include "host/partition/PartitionTable.h"

namespace qx::host {

// 42 bytes: number, start and size in blocks, signature, MBR and signature types.
DevicePathBytes makeHardDriveNode(const Partition& partition);

}  // namespace qx::host
