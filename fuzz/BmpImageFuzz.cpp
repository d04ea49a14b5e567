// Boot logos as anyone who can write the flash could leave them, fed to the
// BMP reader. The file is copied into a buffer of exactly its size, so a
// read past it is caught; a conversion that succeeds must hand out exactly
// width x height pixels, and nothing may stay allocated. The same input is
// converted once more into a caller buffer one pixel short, which must be
// refused with the size needed and left alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/lib/PoolMemory.h"
#include "driver/platform/BmpImage.h"
#include "fuzz/FuzzSupport.h"

using qx::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& firmware = qx::fuzz::sharedFirmware();
  const size_t buffersBefore = firmware.pool().outstanding().size();
  const std::vector<uint8_t> bmp(data, data + size);

  VOID* Blt = nullptr;
  UINTN BltSize = 0, Height = 0, Width = 0;
  const EFI_STATUS status = ConvertBmpToBlt(bmp.data(), bmp.size(), &Blt, &BltSize, &Height, &Width);
  if (EFI_ERROR(status)) {
    check(Blt == nullptr);
    check(firmware.pool().outstanding().size() == buffersBefore);
    return 0;
  }
  check(Width != 0 && Height != 0 && BltSize == Width * Height * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL));
  FreePool(Blt);
  check(firmware.pool().outstanding().size() == buffersBefore);

  // One pixel short: the size needed comes back, nothing is written. The
  // buffer itself has room for every pixel, so that a 1x1 image still hands
  // over a real buffer (an empty vector's data() may be NULL, which asks the
  // reader to allocate).
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> shortBuffer(Width * Height);
  VOID* Caller = shortBuffer.data();
  UINTN CallerSize = (Width * Height - 1) * sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);
  check(ConvertBmpToBlt(bmp.data(), bmp.size(), &Caller, &CallerSize, &Height, &Width) == EFI_BUFFER_TOO_SMALL);
  check(CallerSize == BltSize && Caller == shortBuffer.data());
  return 0;
}
