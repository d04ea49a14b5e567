/*
 * Lays a partition's fields out as the payload of a hard-drive device-path node.
 */
#include "host/partition/HardDriveNode.h"

#include <cstring>

#include "host/common/LittleEndian.h"

namespace qx::host {

DevicePathBytes makeHardDriveNode(const Partition& partition) {
  // Offsets are 4 less than in the full 42-byte node, whose header is not part of this payload.
  uint8_t data[sizeof(HARDDRIVE_DEVICE_PATH) - 4] = {};
  writeLe32(data + 0, partition.number);
  writeLe64(data + 4, partition.startLba);
  writeLe64(data + 12, partition.sizeLba);
  std::memcpy(data + 20, partition.signature.data(), 16);
  data[36] = partition.mbrType;
  data[37] = partition.signatureType;
  return makeDevicePathNode(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, data);
}

}  // namespace qx::host
