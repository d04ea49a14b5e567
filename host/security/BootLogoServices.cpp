/*
 * Hands the firmware a logo image and notes on the timeline where it says that logo is drawn. The
 * protocol structs hold plain C function pointers, so the thunks find the kept BootLogoServices of
 * the current power-on and forward to it. That object must therefore be kept by Firmware before a
 * protocol is called, and it must stay at its address, because the installed interfaces are its
 * own fields.
 */
#include "host/security/BootLogoServices.h"

#include <cstring>
#include <stdexcept>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"
#include "host/security/ServiceCall.h"

namespace qx::host::security {

namespace {

BootLogoServices& services() {
  auto* found = Firmware::enter().kept<BootLogoServices>();
  if (found == nullptr) throw std::logic_error("no boot-logo services in this power-on");
  return *found;
}

EFI_STATUS EFIAPI getImageThunk(VOID** image, UINTN* imageSize) { return services().getImage(image, imageSize); }

EFI_STATUS EFIAPI setBootLogoThunk(EFI_BOOT_LOGO_PROTOCOL*, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* blt, UINTN x, UINTN y,
                                   UINTN width, UINTN height) {
  return services().setBootLogo(blt, x, y, width, height);
}

void installOrThrow(Firmware& firmware, const EFI_GUID& guid, void* interface, const char* what) {
  EFI_HANDLE handle = nullptr;
  if (firmware.handles().installProtocol(&handle, guid, interface) != EFI_SUCCESS) {
    throw std::runtime_error(std::string("cannot install the ") + what);
  }
}

}  // namespace

void BootLogoServices::installProvider(LogoProviderSettings settings) {
  // Stored before the install, because getImage reads provider_ without checking that it is set.
  provider_ = std::move(settings);
  providerProtocol_.GetImage = getImageThunk;
  installOrThrow(firmware_, BootLogoProviderProtocolGuid, &providerProtocol_, "boot-logo provider");
}

void BootLogoServices::installBootLogo() {
  bootLogo_.SetBootLogo = setBootLogoThunk;
  installOrThrow(firmware_, gEfiBootLogoProtocolGuid, &bootLogo_, "boot-logo protocol");
}

// A null argument overrides the configured status, and on failure the outputs stay untouched. Each
// success hands out a new copy from the pool, so what the caller does with it never reaches the
// description's image.
EFI_STATUS BootLogoServices::getImage(VOID** image, UINTN* imageSize) {
  EFI_STATUS status = provider_->status;
  if (image == nullptr || imageSize == nullptr) status = EFI_INVALID_PARAMETER;
  if (status == EFI_SUCCESS) {
    void* copy = firmware_.pool().allocate(EfiBootServicesData, provider_->image.size());
    if (copy == nullptr) {
      status = EFI_OUT_OF_RESOURCES;
    } else {
      std::memcpy(copy, provider_->image.data(), provider_->image.size());
      *image = copy;
      *imageSize = provider_->image.size();
    }
  }
  recordServiceCall(firmware_, "boot-logo-provider", "get-image", statusName(status),
                    {{"size", status == EFI_SUCCESS ? provider_->image.size() : 0}});
  return status;
}

EFI_STATUS BootLogoServices::setBootLogo(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* blt, UINTN x, UINTN y, UINTN width,
                                         UINTN height) {
  const bool shown = blt != nullptr;
  // The pixels are not read: a 200x100 image at 300, 50 is summed up as "logo 200x100 at (300,
  // 50)".
  firmware_.timeline().record("boot-logo", {{"shown", shown}, {"x", x}, {"y", y}, {"width", width}, {"height", height}},
                              shown ? "logo " + std::to_string(width) + "x" + std::to_string(height) + " at (" +
                                          std::to_string(x) + ", " + std::to_string(y) + ")"
                                    : std::string("logo gone"));
  return EFI_SUCCESS;
}

}  // namespace qx::host::security
