#include "driver/platform/BootLogo.h"

#include <qx/BootLogoProvider.h>

#include "driver/boot/FvApplication.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/lib/ProtocolLookup.h"
#include "driver/platform/BmpImage.h"
#include "driver/settings/PlatformSettings.h"

// The alternate placement puts the logo's middle at this share (per mille)
// of the screen height.
static constexpr UINTN AlternateLogoMiddlePerMille = 382;

// The logo file as the provider, or failing it the firmware volumes, hand
// it out. EFI_UNSUPPORTED when neither has it; *Image stays NULL when there
// is no provider.
BDS_NODISCARD static EFI_STATUS GetLogoImage(const EFI_GUID *LogoFileGuid, VOID **Image, UINTN *ImageSize) {
  *Image = NULL;
  *ImageSize = 0;
  auto *Provider = static_cast<BOOT_LOGO_PROVIDER_PROTOCOL *>(LocateOptionalProtocol(&BootLogoProviderProtocolGuid));
  if (Provider == NULL) {
    return EFI_SUCCESS;
  }
  if (!EFI_ERROR(Provider->GetImage(Image, ImageSize))) {
    return EFI_SUCCESS;
  }
  *Image = NULL;
  if (LogoFileGuid == NULL || EFI_ERROR(ReadFvRawSection(LogoFileGuid, Image, ImageSize))) {
    *Image = NULL;
    return EFI_UNSUPPORTED;
  }
  return EFI_SUCCESS;
}

EFI_STATUS ShowBootLogo(const EFI_GUID *LogoFileGuid) {
  EFI_GRAPHICS_OUTPUT_PROTOCOL *Gop = NULL;
  if (EFI_ERROR(gBS->HandleProtocol(gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid,
                                    reinterpret_cast<VOID **>(&Gop))) ||
      Gop == NULL || Gop->Mode == NULL || Gop->Mode->Info == NULL) {
    return EFI_UNSUPPORTED;
  }
  auto *BootLogo = static_cast<EFI_BOOT_LOGO_PROTOCOL *>(LocateOptionalProtocol(&gEfiBootLogoProtocolGuid));
  (VOID) gST->ConOut->EnableCursor(gST->ConOut, FALSE);  // a console without a cursor is fine

  VOID *Image = NULL;
  UINTN ImageSize = 0;
  EFI_STATUS Status = GetLogoImage(LogoFileGuid, &Image, &ImageSize);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Image == NULL) {
    return EFI_INVALID_PARAMETER;
  }
  VOID *Blt = NULL;
  UINTN BltSize = 0;
  UINTN Height = 0;
  UINTN Width = 0;
  Status = ConvertBmpToBlt(Image, ImageSize, &Blt, &BltSize, &Height, &Width);
  FreePool(Image);
  if (EFI_ERROR(Status)) {
    return Status;
  }

  UINTN ScreenWidth = Gop->Mode->Info->HorizontalResolution;
  UINTN ScreenHeight = Gop->Mode->Info->VerticalResolution;
  // A logo that does not fit would wrap its position around; it is not
  // drawn at all.
  if (Width > ScreenWidth || Height > ScreenHeight) {
    FreePool(Blt);
    return EFI_UNSUPPORTED;
  }
  UINTN DestinationX = (ScreenWidth - Width) / 2;
  UINTN DestinationY = (ScreenHeight - Height) / 2;
  if (GetPlatformSettingBool(AlternateLogoSelectedToken)) {
    UINTN Middle = ScreenHeight * AlternateLogoMiddlePerMille / 1000;
    DestinationY = Middle > Height / 2 ? Middle - Height / 2 : 0;
  }
  Status = Gop->Blt(Gop, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Blt), EfiBltBufferToVideo, 0, 0, DestinationX,
                    DestinationY, Width, Height, Width * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  if (!EFI_ERROR(Status) && BootLogo != NULL) {
    // The logo is on screen; whoever keeps track of it is told where.
    (VOID) BootLogo->SetBootLogo(BootLogo, static_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL *>(Blt), DestinationX,
                                 DestinationY, Width, Height);
    Status = EFI_SUCCESS;
  }
  FreePool(Blt);
  return Status;
}
