/*
 * Simulates a Graphics Output Protocol: a list of modes, one framebuffer and the Blt operations on
 * it. The constructor takes the framebuffer once, big enough for the largest mode, so changing
 * modes only rewrites mode_ and info_ and clears the pixels. Callers come in through the static
 * thunks, which find the object from the protocol pointer and call queryMode, setMode or blt. The
 * protocol's Mode pointer leads to mode_ and info_, so callers see a mode change at once, and blt
 * checks its rectangles against info_.
 */
#include "host/devices/display/GraphicsOutput.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "host/core/Pool.h"

namespace qx::host {

// "1024x768" is read as 1024, a separator and 768, and the second number must end the text, so
// "1024x768 " fails. `out` may already hold a width or height when false is returned, so callers
// must not use it then.
bool parseDisplayResolution(const std::string& text, DisplayResolution& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  auto [afterWidth, widthError] = std::from_chars(begin, end, out.width);
  if (widthError != std::errc() || afterWidth == end || (*afterWidth != 'x' && *afterWidth != 'X')) return false;
  auto [afterHeight, heightError] = std::from_chars(afterWidth + 1, end, out.height);
  return heightError == std::errc() && afterHeight == end && out.width != 0 && out.height != 0 &&
         out.width <= kMaxDisplayWidth && out.height <= kMaxDisplayHeight;
}

namespace {

constexpr size_t kPixelBytes = sizeof(EFI_GRAPHICS_OUTPUT_BLT_PIXEL);

EFI_GRAPHICS_OUTPUT_MODE_INFORMATION informationOf(DisplayResolution resolution) {
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info{};
  info.Version = 0;
  info.HorizontalResolution = resolution.width;
  info.VerticalResolution = resolution.height;
  info.PixelFormat = PixelBlueGreenRedReserved8BitPerColor;
  info.PixelsPerScanLine = resolution.width;
  return info;
}

// Whether [start, start + length) fits in [0, limit) without overflow.
bool fits(UINTN start, UINTN length, UINTN limit) { return start <= limit && length <= limit - start; }

}  // namespace

GraphicsOutput::GraphicsOutput(std::vector<DisplayResolution> modes, PoolSource pool)
    : modes_(std::move(modes)), pool_(std::move(pool)) {
  size_t largest = 0;
  for (const DisplayResolution& resolution : modes_) {
    // Widened to size_t before multiplying. With the default display modes the largest is 1280 *
    // 1024 = 1310720 pixels, or 5242880 bytes, which makes 1280 pages of 4 KiB.
    largest = std::max(largest, size_t{resolution.width} * resolution.height);
  }
  frameBufferPixels_ = largest;
  PhysicalMemory* memory = nullptr;
  try {
    memory = &pool_().physicalMemory();
  } catch (const std::logic_error&) {
    // A display made while no machine runs (a device tree built ahead)
    // keeps its framebuffer in host memory.
  }
  EFI_PHYSICAL_ADDRESS address = 0;
  const uint64_t pages = EFI_SIZE_TO_PAGES(largest * kPixelBytes);
  // Host memory is used both when no machine runs and when the allocation fails. The flag records
  // whether the pixels are known to be zero, as those of a freshly resized vector are.
  if (memory != nullptr && memory->allocate(AllocateAnyPages, EfiMemoryMappedIO, pages, &address) == EFI_SUCCESS) {
    frameBuffer_ = reinterpret_cast<EFI_GRAPHICS_OUTPUT_BLT_PIXEL*>(address);
    frameBufferMemory_ = memory;
    frameBufferPages_ = pages;
    frameBufferBlack_ = memory->firstUse(address);
  } else {
    heapFrameBuffer_.resize(largest);
    frameBuffer_ = heapFrameBuffer_.data();
    frameBufferBlack_ = true;
  }
  // The protocol holds the addresses of mode_ and of this object, so the object must not move once
  // built.
  interface_.protocol = {queryModeThunk, setModeThunk, bltThunk, &mode_};
  interface_.owner = this;
  mode_.MaxMode = static_cast<UINT32>(modes_.size());
  mode_.Info = &info_;
  mode_.SizeOfInfo = sizeof(info_);
  mode_.FrameBufferBase = reinterpret_cast<EFI_PHYSICAL_ADDRESS>(frameBuffer_);
  // Comes last because it needs MaxMode, the framebuffer and FrameBufferBase. It uses up the black
  // flag, so the next setMode really clears.
  setMode(0);
}

GraphicsOutput::~GraphicsOutput() {
  if (frameBufferMemory_ != nullptr) frameBufferMemory_->release(mode_.FrameBufferBase, frameBufferPages_);
}

EFI_GRAPHICS_OUTPUT_BLT_PIXEL GraphicsOutput::pixel(uint32_t x, uint32_t y) const {
  if (x >= info_.HorizontalResolution || y >= info_.VerticalResolution) return {};
  return frameBuffer_[size_t{y} * info_.PixelsPerScanLine + x];
}

EFI_STATUS GraphicsOutput::queryMode(UINT32 number, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  if (sizeOfInfo == nullptr || info == nullptr || number >= mode_.MaxMode) return EFI_INVALID_PARAMETER;
  void* buffer = nullptr;
  // The caller owns this pool buffer and frees it, as UEFI lays down for QueryMode. The outputs
  // are written only after the allocation has succeeded.
  EFI_STATUS status = pool_().allocatePool(EfiBootServicesData, sizeof(EFI_GRAPHICS_OUTPUT_MODE_INFORMATION), &buffer);
  if (EFI_ERROR(status)) return status;
  const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION described = informationOf(modes_[number]);
  std::memcpy(buffer, &described, sizeof(described));
  *info = static_cast<EFI_GRAPHICS_OUTPUT_MODE_INFORMATION*>(buffer);
  *sizeOfInfo = sizeof(described);
  return EFI_SUCCESS;
}

EFI_STATUS GraphicsOutput::setMode(UINT32 number) {
  if (number >= mode_.MaxMode) return EFI_UNSUPPORTED;
  mode_.Mode = number;
  info_ = informationOf(modes_[number]);
  mode_.FrameBufferSize = size_t{info_.PixelsPerScanLine} * info_.VerticalResolution * kPixelBytes;
  clearFrameBuffer();
  return EFI_SUCCESS;
}

void GraphicsOutput::clearFrameBuffer() {
  // Pages new to the machine are black already; later ones may hold what anyone drew.
  if (frameBufferBlack_) {
    // Good for one clear only, because anything may be drawn from now on.
    frameBufferBlack_ = false;
    return;
  }
  // Black is all zero bytes; pages of physical memory the process has not used cost nothing to clear.
  if (frameBufferMemory_ != nullptr && frameBufferMemory_->zero(mode_.FrameBufferBase, frameBufferPages_)) return;
  // Clears the whole buffer, not just the current mode's part, so no pixels of a larger mode stay
  // behind.
  std::memset(static_cast<void*>(frameBuffer_), 0, frameBufferPixels_ * kPixelBytes);
}

bool GraphicsOutput::onScreen(UINTN x, UINTN y, UINTN width, UINTN height) const {
  return fits(x, width, info_.HorizontalResolution) && fits(y, height, info_.VerticalResolution);
}

// A refused call changes nothing, since the rectangles are checked before the first row is
// written. A fill takes its colour from the first pixel of `buffer`.
EFI_STATUS GraphicsOutput::blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation,
                               UINTN sourceX, UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width,
                               UINTN height, UINTN delta) {
  if (operation >= EfiGraphicsOutputBltOperationMax || width == 0 || height == 0) return EFI_INVALID_PARAMETER;
  if (operation != EfiBltVideoToVideo && buffer == nullptr) return EFI_INVALID_PARAMETER;
  // The caller's buffer: Delta bytes a row, or a row of Width pixels when 0.
  if (width > UINTN(-1) / kPixelBytes) return EFI_INVALID_PARAMETER;
  const UINTN rowBytes = delta != 0 ? delta : width * kPixelBytes;
  if (rowBytes % kPixelBytes != 0) return EFI_INVALID_PARAMETER;
  const UINTN rowPixels = rowBytes / kPixelBytes;
  // Only the row width can be checked; having enough rows in the buffer is the caller's duty, and
  // the test on y just keeps y + height from wrapping. With width 100 and delta 0 a row has 100
  // pixels, so x = 10 fails, as only 90 are left: an offset into the buffer needs an explicit
  // delta.
  auto inBuffer = [&](UINTN x, UINTN y) { return fits(x, width, rowPixels) && y <= UINTN(-1) - height; };
  auto bufferRow = [&](UINTN x, UINTN y) { return buffer + y * rowPixels + x; };

  switch (operation) {
    case EfiBltVideoFill:
      if (!onScreen(destinationX, destinationY, width, height)) return EFI_INVALID_PARAMETER;
      for (UINTN y = 0; y < height; ++y) std::fill_n(row(destinationY + y) + destinationX, width, *buffer);
      return EFI_SUCCESS;
    case EfiBltVideoToBltBuffer:
      if (!onScreen(sourceX, sourceY, width, height) || !inBuffer(destinationX, destinationY)) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN y = 0; y < height; ++y) {
        std::memcpy(bufferRow(destinationX, destinationY + y), row(sourceY + y) + sourceX, width * kPixelBytes);
      }
      return EFI_SUCCESS;
    case EfiBltBufferToVideo:
      if (!onScreen(destinationX, destinationY, width, height) || !inBuffer(sourceX, sourceY)) {
        return EFI_INVALID_PARAMETER;
      }
      for (UINTN y = 0; y < height; ++y) {
        std::memcpy(row(destinationY + y) + destinationX, bufferRow(sourceX, sourceY + y), width * kPixelBytes);
      }
      return EFI_SUCCESS;
    default: {  // EfiBltVideoToVideo: the rectangles may overlap
      if (!onScreen(sourceX, sourceY, width, height) || !onScreen(destinationX, destinationY, width, height)) {
        return EFI_INVALID_PARAMETER;
      }
      // When moving down, the last row goes first, so that source rows are read before they are
      // overwritten: from y 0 to y 1 with height 3 the order is 2, 1, 0. memmove covers overlap
      // within a row.
      const bool downwards = destinationY > sourceY;
      for (UINTN step = 0; step < height; ++step) {
        const UINTN y = downwards ? height - 1 - step : step;
        std::memmove(row(destinationY + y) + destinationX, row(sourceY + y) + sourceX, width * kPixelBytes);
      }
      return EFI_SUCCESS;
    }
  }
}

// The cast in the thunks relies on the protocol lying at the start of Interface, together with the
// owner pointer.
EFI_STATUS EFIAPI GraphicsOutput::queryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 number, UINTN* size,
                                                 EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  return reinterpret_cast<Interface*>(self)->owner->queryMode(number, size, info);
}

EFI_STATUS EFIAPI GraphicsOutput::setModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, UINT32 number) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  return reinterpret_cast<Interface*>(self)->owner->setMode(number);
}

EFI_STATUS EFIAPI GraphicsOutput::bltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL* self, EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer,
                                           EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX, UINTN sourceY,
                                           UINTN destinationX, UINTN destinationY, UINTN width, UINTN height,
                                           UINTN delta) {
  if (self == nullptr) return EFI_INVALID_PARAMETER;
  return reinterpret_cast<Interface*>(self)->owner->blt(buffer, operation, sourceX, sourceY, destinationX, destinationY,
                                                        width, height, delta);
}

}  // namespace qx::host
