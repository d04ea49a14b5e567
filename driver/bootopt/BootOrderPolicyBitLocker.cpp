/*
 * Decides whether a boot option leads to a fixed disk with a BitLocker volume. The option's path
 * is first brought into a form comparable with handle paths, then each Block I/O handle is matched
 * against it by PCI nodes and node containment. Only a matching handle with fixed media has its
 * blocks read and tested for the volume header. The search ends at the first hit, and failures
 * along the way count as no match.
 */
#include "driver/bootopt/BootOrderPolicyBitLocker.h"

#include "driver/bootopt/BootOptionAdmission.h"
#include "driver/bootopt/BootOptionRefreshPresence.h"
#include "driver/bootopt/PartitionShortForm.h"
#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

static constexpr UINTN SectorSize = 512;
static constexpr UINTN MbrPartitionTableOffset = 0x1BE;
static constexpr UINTN MbrEntrySize = 16;
static constexpr UINTN MbrEntryStartOffset = 8;  // the UINT32 starting sector of an entry
static constexpr UINTN MbrEntries = 4;
static constexpr UINT8 VolumeSignature[8] = {'-', 'F', 'V', 'E', '-', 'F', 'S', '-'};

// Reads one block into a buffer of at least SectorSize bytes. Caller frees
// with FreePool; NULL when the read fails.
static UINT8 *ReadBlock(EFI_BLOCK_IO_PROTOCOL *BlockIo, EFI_LBA Lba) {
  // Media must not be NULL here; IsBitLockerDisk checks it before the first read.
  UINTN BlockSize = BlockIo->Media->BlockSize;
  if (BlockSize == 0) {
    BlockSize = SectorSize;
  }
  UINTN BufferSize = BlockSize < SectorSize ? SectorSize : BlockSize;
  UINT8 *Buffer = static_cast<UINT8 *>(AllocateZeroPool(BufferSize));
  if (Buffer == NULL) {
    return NULL;
  }
  // Blocks smaller than a sector cannot hold a volume header; only whole
  // blocks are read.
  if (BlockSize < SectorSize ||
      EFI_ERROR(BlockIo->ReadBlocks(BlockIo, BlockIo->Media->MediaId, Lba, BlockSize, Buffer))) {
    FreePool(Buffer);
    return NULL;
  }
  return Buffer;
}

// May return Node itself, so a caller must step past a found node before asking for the next one.
static const EFI_DEVICE_PATH_PROTOCOL *NextPciNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  for (; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == HARDWARE_DEVICE_PATH && DevicePathSubType(Node) == HW_PCI_DP) {
      return Node;
    }
  }
  return NULL;
}

// The handle's path with an end node written over its first hard-drive
// node. Caller frees with FreePool.
static EFI_DEVICE_PATH_PROTOCOL *CutAtHardDriveNode(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Copy = DuplicateDevicePath(Path);
  if (Copy == NULL) {
    return NULL;
  }
  for (EFI_DEVICE_PATH_PROTOCOL *Node = Copy; !IsDevicePathEndType(Node); Node = NextDevicePathNode(Node)) {
    if (DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_HARDDRIVE_DP) {
      // Cutting here turns a partition's path into that of its disk, which an option's path
      // through another partition of the same disk can also contain.
      SetDevicePathEndNode(Node);
      break;
    }
  }
  return Copy;
}

// Reads up to byte 35 of Sector. Bytes 11 to 13 and 21 are not tested.
BOOLEAN IsBitLockerVolume(const UINT8 *Sector) {
  if (Sector == NULL || CompareMem(Sector + 3, VolumeSignature, sizeof(VolumeSignature)) != 0) {
    return FALSE;
  }
  for (UINTN Index = 14; Index <= 20; Index++) {
    if (Sector[Index] != 0) {
      return FALSE;
    }
  }
  return ReadUnaligned16(Sector + 22) == 0 && ReadUnaligned32(Sector + 32) == 0 ? TRUE : FALSE;
}

BOOLEAN IsBitLockerDisk(EFI_BLOCK_IO_PROTOCOL *BlockIo) {
  if (BlockIo == NULL || BlockIo->Media == NULL) {
    return FALSE;
  }
  UINT8 *Sector0 = ReadBlock(BlockIo, 0);
  if (Sector0 == NULL) {
    return FALSE;
  }
  BOOLEAN Found = FALSE;
  BOOLEAN EntryStartsAtZero = FALSE;
  for (UINTN Entry = 0; Entry < MbrEntries && !Found; Entry++) {
    // The starting sector is used directly as a block number. For entry 2 it is read at 446 + 32 +
    // 8 = 486; the last entry's field ends at byte 505, within the 512 bytes ReadBlock guarantees.
    UINT32 Start = ReadUnaligned32(Sector0 + MbrPartitionTableOffset + Entry * MbrEntrySize + MbrEntryStartOffset);
    if (Start == 0) {
      // An unused entry also starts at 0, so the read below then tests block 0 itself. The flag
      // saves testing it again after the loop.
      EntryStartsAtZero = TRUE;
    }
    UINT8 *Volume = ReadBlock(BlockIo, Start);
    if (Volume != NULL) {
      Found = IsBitLockerVolume(Volume);
      FreePool(Volume);
    }
  }
  if (!Found && !EntryStartsAtZero) {
    Found = IsBitLockerVolume(Sector0);
  }
  FreePool(Sector0);
  return Found;
}

BOOLEAN IsSamePciChain(const EFI_DEVICE_PATH_PROTOCOL *A, const EFI_DEVICE_PATH_PROTOCOL *B) {
  if (A == NULL || B == NULL || IsDevicePathEndType(A)) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *NodeA = A;
  const EFI_DEVICE_PATH_PROTOCOL *NodeB = B;
  // Containment alone would accept A anywhere inside B. Pairing the PCI nodes from the front ties
  // A to the start of B's chain: if A has device 2 and B has device 1 followed by device 2, the
  // first pair differs and the result is FALSE.
  for (;;) {
    NodeA = NextPciNode(NodeA);
    if (NodeA == NULL) {
      break;
    }
    NodeB = NextPciNode(NodeB);
    if (NodeB == NULL) {
      return FALSE;
    }
    // Function at byte 4, device at byte 5 of a PCI node.
    if (DevicePathNodeLength(NodeA) < 6 || DevicePathNodeLength(NodeB) < 6 ||
        CompareMem(reinterpret_cast<const UINT8 *>(NodeA) + 4, reinterpret_cast<const UINT8 *>(NodeB) + 4, 2) != 0) {
      return FALSE;
    }
    // Step past the matched pair, or NextPciNode would return the same nodes for ever.
    NodeA = NextDevicePathNode(NodeA);
    NodeB = NextDevicePathNode(NodeB);
  }
  // The loop compares only PCI nodes; this also requires A's other nodes to occur in B. If A has
  // no PCI node, this test alone decides.
  return IsDevicePathContained(A, B);
}

BOOLEAN IsBitLockerBootOption(const BDS_LOAD_OPTION *Option) {
  if (Option == NULL || Option->FilePath == NULL || gBS == NULL) {
    return FALSE;
  }
  BOOLEAN Bbs = IsBbsBootOption(Option);
  EFI_DEVICE_PATH_PROTOCOL *OptionPath = NULL;
  if (Bbs) {
    // The copy starts after the BBS node, which describes the boot entry and is not part of a
    // handle's hardware path.
    OptionPath = DuplicateDevicePath(NextDevicePathNode(Option->FilePath));
  } else {
    OptionPath = DuplicateDevicePath(Option->FilePath);
    if (IsHardDriveShortForm(OptionPath)) {
      // Takes the pointer's address, so OptionPath may be replaced; the NULL test comes after this
      // for both kinds of option.
      ExpandPartitionShortFormPath(&OptionPath);
    }
  }
  if (OptionPath == NULL) {
    return FALSE;
  }

  UINTN Count = 0;
  EFI_HANDLE *Handles = NULL;
  BOOLEAN Result = FALSE;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiBlockIoProtocolGuid, NULL, &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count && !Result; Index++) {
      EFI_DEVICE_PATH_PROTOCOL *HandlePath = DevicePathFromHandle(Handles[Index]);
      if (HandlePath == NULL) {
        continue;
      }
      BOOLEAN Match = FALSE;
      if (Bbs) {
        // The handle's path is the inner one, since an option's path usually goes on beyond the
        // device.
        Match = IsSamePciChain(HandlePath, OptionPath);
      } else {
        EFI_DEVICE_PATH_PROTOCOL *Cut = CutAtHardDriveNode(HandlePath);
        Match = IsSamePciChain(Cut, OptionPath);
        FreePool(Cut);
      }
      EFI_BLOCK_IO_PROTOCOL *BlockIo = NULL;
      // The order matters: BlockIo is valid only once HandleProtocol succeeds, Media is checked
      // before its fields are used, and the disk reads come last so that other handles cost no
      // I/O.
      if (Match &&
          !EFI_ERROR(
              gBS->HandleProtocol(Handles[Index], &gEfiBlockIoProtocolGuid, reinterpret_cast<VOID **>(&BlockIo))) &&
          BlockIo->Media != NULL && !BlockIo->Media->RemovableMedia && IsBitLockerDisk(BlockIo)) {
        Result = TRUE;
      }
    }
    FreePool(Handles);
  }
  FreePool(OptionPath);
  return Result;
}
