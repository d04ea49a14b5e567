/*
 * Presents a volume without sectors as a read-only block device. Firmware calls land in the static
 * thunks, which get the C++ object back from the protocol pointer, notify its observer and then
 * answer; ReadBlocks alone goes on to a method. The protocol and the media record it points to
 * live inside the object, so it must outlast every user of the interface.
 */
#include "host/storage/VolumeBlockIo.h"

#include <cstddef>
#include <type_traits>

namespace qx::host {

namespace {

VolumeBlockIo* enter(EFI_BLOCK_IO_PROTOCOL* self) {
  VolumeBlockIo* blockIo = VolumeBlockIo::of(self);
  if (blockIo != nullptr) blockIo->enter();
  return blockIo;
}

EFI_STATUS EFIAPI resetThunk(EFI_BLOCK_IO_PROTOCOL* self, BOOLEAN) {
  return enter(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

EFI_STATUS EFIAPI readBlocksThunk(EFI_BLOCK_IO_PROTOCOL* self, UINT32 mediaId, EFI_LBA lba, UINTN size, VOID* buffer) {
  VolumeBlockIo* blockIo = enter(self);
  return blockIo == nullptr ? EFI_INVALID_PARAMETER : blockIo->readBlocks(mediaId, lba, size, buffer);
}

EFI_STATUS EFIAPI writeBlocksThunk(EFI_BLOCK_IO_PROTOCOL* self, UINT32, EFI_LBA, UINTN, VOID*) {
  return enter(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_WRITE_PROTECTED;
}

EFI_STATUS EFIAPI flushBlocksThunk(EFI_BLOCK_IO_PROTOCOL* self) {
  return enter(self) == nullptr ? EFI_INVALID_PARAMETER : EFI_SUCCESS;
}

}  // namespace

VolumeBlockIo::VolumeBlockIo(bool removable, uint64_t sizeBytes) {
  static_assert(std::is_standard_layout_v<Interface> && offsetof(Interface, protocol) == 0);
  const uint64_t blocks = sizeBytes / kBlockSize;
  media_.MediaId = 1;
  media_.RemovableMedia = removable ? TRUE : FALSE;
  media_.MediaPresent = TRUE;
  media_.LogicalPartition = TRUE;
  media_.ReadOnly = TRUE;
  media_.WriteCaching = FALSE;
  media_.BlockSize = kBlockSize;
  media_.IoAlign = 0;
  // LastBlock is an index, not a count: 1,048,576 bytes make 2048 blocks and give 2047. The zero
  // case keeps the subtraction from wrapping around.
  media_.LastBlock = blocks == 0 ? 0 : blocks - 1;
  media_.LogicalBlocksPerPhysicalBlock = 1;
  interface_.owner = this;
  interface_.protocol.Revision = EFI_BLOCK_IO_PROTOCOL_REVISION3;
  interface_.protocol.Media = &media_;
  interface_.protocol.Reset = resetThunk;
  interface_.protocol.ReadBlocks = readBlocksThunk;
  interface_.protocol.WriteBlocks = writeBlocksThunk;
  interface_.protocol.FlushBlocks = flushBlocksThunk;
}

VolumeBlockIo* VolumeBlockIo::of(EFI_BLOCK_IO_PROTOCOL* protocol) {
  // The cast holds because protocol is the first member of Interface, as the constructor asserts.
  return protocol == nullptr ? nullptr : reinterpret_cast<Interface*>(protocol)->owner;
}

EFI_STATUS VolumeBlockIo::readBlocks(UINT32 mediaId, EFI_LBA lba, UINTN size, VOID* buffer) const {
  if (mediaId != media_.MediaId) return EFI_MEDIA_CHANGED;
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  if (size % kBlockSize != 0) return EFI_BAD_BUFFER_SIZE;
  const uint64_t blocks = size / kBlockSize;
  // Testing lba first keeps the subtraction from wrapping. With LastBlock 2047, lba 2040 leaves
  // room for 8 blocks.
  if (lba > media_.LastBlock || blocks > media_.LastBlock - lba + 1) return EFI_INVALID_PARAMETER;
  return EFI_UNSUPPORTED;
}

}  // namespace qx::host
