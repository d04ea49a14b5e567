/*
 * Recognises paths to files in firmware volumes and repairs those whose volume has moved.
 * AdjustFvFilePath asks LookUpFvFile about the stored path, then keeps it, drops it, or tries the
 * file node on other volumes through CandidateOnVolume, which repeats the lookup for each
 * candidate. The path must be a pool buffer of its own, since it may be freed and replaced.
 * IsFvFilePath judges only the shape of a path and looks up nothing.
 */
#include "driver/bootopt/FvFilePath.h"

#include <uefi/Protocol/FirmwareVolume2.h>
#include <uefi/Protocol/LoadedImage.h>

#include "driver/devicepath/DevicePath.h"
#include "driver/devicepath/DevicePathNode.h"
#include "driver/lib/BaseMemory.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"

// The 4-byte node header plus the 16-byte GUID that names the file.
static constexpr UINTN FvFileNodeSize = 20;

static BOOLEAN IsFvFileNode(const EFI_DEVICE_PATH_PROTOCOL *Node) {
  return DevicePathType(Node) == MEDIA_DEVICE_PATH && DevicePathSubType(Node) == MEDIA_PIWG_FW_FILE_DP &&
         DevicePathNodeLength(Node) >= FvFileNodeSize;
}

// NoVolume and NoFile are kept apart because AdjustFvFilePath searches other volumes after the
// first but gives the path up after the second.
enum class FvLookup { NoVolume, HasFile, NoFile };

// Whether a firmware volume lies on Path and holds the file its remaining
// node names.
static FvLookup LookUpFvFile(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  EFI_DEVICE_PATH_PROTOCOL *Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL *>(Path);
  EFI_HANDLE Handle = NULL;
  if (EFI_ERROR(gBS->LocateDevicePath(&gEfiFirmwareVolume2ProtocolGuid, &Remaining, &Handle))) {
    return FvLookup::NoVolume;
  }
  EFI_FIRMWARE_VOLUME2_PROTOCOL *Volume = NULL;
  // Remaining now points at the node after the volume. If that is not a file node, the answer is
  // NoFile, so AdjustFvFilePath drops such a path as well.
  if (EFI_ERROR(gBS->HandleProtocol(Handle, &gEfiFirmwareVolume2ProtocolGuid, reinterpret_cast<VOID **>(&Volume))) ||
      Volume == NULL || !IsFvFileNode(Remaining)) {
    return FvLookup::NoFile;
  }
  EFI_GUID Name;
  CopyMem(&Name, reinterpret_cast<const UINT8 *>(Remaining) + 4, sizeof(Name));
  UINTN Size = 0;
  EFI_FV_FILETYPE Type = 0;
  EFI_FV_FILE_ATTRIBUTES Attributes = 0;
  UINT32 Authentication = 0;
  // A NULL buffer asks only for the file's size and type.
  EFI_STATUS Status = Volume->ReadFile(Volume, &Name, NULL, &Size, &Type, &Attributes, &Authentication);
  return EFI_ERROR(Status) ? FvLookup::NoFile : FvLookup::HasFile;
}

// The volume's path followed by FileNode when that volume holds the file,
// else NULL. Caller frees.
static EFI_DEVICE_PATH_PROTOCOL *CandidateOnVolume(EFI_HANDLE Volume, const EFI_DEVICE_PATH_PROTOCOL *FileNode) {
  EFI_DEVICE_PATH_PROTOCOL *VolumePath = DevicePathFromHandle(Volume);
  if (VolumePath == NULL) {
    return NULL;
  }
  EFI_DEVICE_PATH_PROTOCOL *Candidate = AppendDevicePathNode(VolumePath, FileNode);
  if (Candidate != NULL && LookUpFvFile(Candidate) != FvLookup::HasFile) {
    FreePool(Candidate);
    Candidate = NULL;
  }
  return Candidate;
}

BOOLEAN IsFvFilePath(const EFI_DEVICE_PATH_PROTOCOL *Path) {
  if (Path == NULL || DevicePathType(Path) != HARDWARE_DEVICE_PATH || DevicePathSubType(Path) != HW_MEMMAP_DP) {
    return FALSE;
  }
  const EFI_DEVICE_PATH_PROTOCOL *File = NextDevicePathNode(Path);
  // The path must be exactly two nodes long. The step to the third node is taken only once the
  // second is known to be a file node.
  return IsFvFileNode(File) && IsDevicePathEnd(NextDevicePathNode(File));
}

VOID AdjustFvFilePath(EFI_DEVICE_PATH_PROTOCOL **FilePath) {
  if (FilePath == NULL || *FilePath == NULL) {
    return;
  }
  switch (LookUpFvFile(*FilePath)) {
    case FvLookup::HasFile:
      return;
    case FvLookup::NoFile:
      FreePool(*FilePath);
      *FilePath = NULL;
      return;
    case FvLookup::NoVolume:
      break;
  }

  // The volume has moved: the file node is the second node of the path.
  const EFI_DEVICE_PATH_PROTOCOL *FileNode = NextDevicePathNode(*FilePath);
  // A path of a single node has no file node to carry over and stays as it is.
  if (IsDevicePathEnd(FileNode)) {
    return;
  }
  EFI_HANDLE OwnVolume = NULL;
  EFI_LOADED_IMAGE_PROTOCOL *Image = NULL;
  if (!EFI_ERROR(gBS->HandleProtocol(gImageHandle, &gEfiLoadedImageProtocolGuid, reinterpret_cast<VOID **>(&Image))) &&
      Image != NULL) {
    OwnVolume = Image->DeviceHandle;
  }
  // The volume this driver was loaded from is tried first, so it wins when several volumes hold
  // the file.
  EFI_DEVICE_PATH_PROTOCOL *Found = OwnVolume != NULL ? CandidateOnVolume(OwnVolume, FileNode) : NULL;
  if (Found == NULL) {
    UINTN Count = 0;
    EFI_HANDLE *Volumes = NULL;
    if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &gEfiFirmwareVolume2ProtocolGuid, NULL, &Count, &Volumes))) {
      for (UINTN Index = 0; Index < Count && Found == NULL; Index++) {
        if (Volumes[Index] != OwnVolume) {
          Found = CandidateOnVolume(Volumes[Index], FileNode);
        }
      }
      FreePool(Volumes);
    }
  }
  // FileNode points into the old path, so that path is freed only after the search. When no volume
  // holds the file, the caller keeps the old path unchanged.
  if (Found != NULL) {
    FreePool(*FilePath);
    *FilePath = Found;
  }
}
