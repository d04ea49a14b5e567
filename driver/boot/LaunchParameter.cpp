/*
 * Swaps a two-byte launch code for a longer parameter built in a global buffer, which has to
 * happen after the load options are set and before the image starts.
 */
#include "driver/boot/LaunchParameter.h"

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/BaseMemory.h"

VOID SetLaunchParameter(EFI_LOADED_IMAGE_PROTOCOL *LoadedImage) {
  if (LoadedImage == NULL || LoadedImage->LoadOptions == NULL || LoadedImage->LoadOptionsSize != sizeof(UINT16)) {
    return;
  }
  UINT16 LaunchCode = ReadUnaligned16(LoadedImage->LoadOptions);
  if (LaunchCode != LaunchCodeStartupMenu && LaunchCode != LaunchCodeFactoryRecovery) {
    return;
  }
  WriteUnaligned16(gLaunchParameterBuffer + LaunchParameterCodeOffset, LaunchCode);
  CopyMem(gLaunchParameterBuffer + LaunchParameterHandoffOffset, gSmmHandoffData, SmmHandoffDataSize);
  // The old options are not freed here; their owner must keep its own pointer to them. The next
  // qualifying launch overwrites the buffer.
  LoadedImage->LoadOptions = gLaunchParameterBuffer;
  LoadedImage->LoadOptionsSize = LaunchParameterBufferSize;
}
