#pragma once
// A display's EFI_GRAPHICS_OUTPUT_PROTOCOL: a list of modes, a linear
// framebuffer of 32-bit blue-green-red-reserved pixels and Blt with its four
// operations. Every rectangle is checked against the screen and the caller's
// buffer before a pixel moves, so a bad Blt changes nothing.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <uefi/Protocol/GraphicsOutput.h>

namespace qx::host {

class Pool;
class PhysicalMemory;

struct DisplayResolution {
  uint32_t width = 0;
  uint32_t height = 0;
};

// The largest screen a mode may name: a framebuffer of 8K UHD.
inline constexpr uint32_t kMaxDisplayWidth = 7680;
inline constexpr uint32_t kMaxDisplayHeight = 4320;

// Reads "WIDTHxHEIGHT" ("1024x768"); false for other text and for screens
// larger than kMaxDisplayWidth x kMaxDisplayHeight.
bool parseDisplayResolution(const std::string& text, DisplayResolution& out);

class GraphicsOutput {
 public:
  // Where QueryMode allocates the information it hands out (the caller frees it).
  using PoolSource = std::function<Pool&()>;

  // Starts in mode 0 with a black screen. `modes` must not be empty.
  // The framebuffer lies in the pool's physical memory, below 4 GiB as a
  // display's aperture does, so that a loader can take it over.
  GraphicsOutput(std::vector<DisplayResolution> modes, PoolSource pool);
  ~GraphicsOutput();
  GraphicsOutput(const GraphicsOutput&) = delete;
  GraphicsOutput& operator=(const GraphicsOutput&) = delete;

  EFI_GRAPHICS_OUTPUT_PROTOCOL* protocol() { return &interface_.protocol; }
  const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode() const { return mode_; }
  // The pixel at (x, y) of the current mode.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL pixel(uint32_t x, uint32_t y) const;

  // The protocol's services, with the statuses UEFI gives: QueryMode
  // EFI_INVALID_PARAMETER for NULL pointers or a mode past MaxMode; SetMode
  // EFI_UNSUPPORTED for a mode past MaxMode; Blt EFI_INVALID_PARAMETER for an
  // unknown operation, an empty or out-of-bounds rectangle or a missing buffer.
  EFI_STATUS queryMode(UINT32 number, UINTN* sizeOfInfo, EFI_GRAPHICS_OUTPUT_MODE_INFORMATION** info);
  EFI_STATUS setMode(UINT32 number);
  EFI_STATUS blt(EFI_GRAPHICS_OUTPUT_BLT_PIXEL* buffer, EFI_GRAPHICS_OUTPUT_BLT_OPERATION operation, UINTN sourceX,
                 UINTN sourceY, UINTN destinationX, UINTN destinationY, UINTN width, UINTN height, UINTN delta);

 private:
  struct Interface {
    EFI_GRAPHICS_OUTPUT_PROTOCOL protocol;
    GraphicsOutput* owner;
  };
  static EFI_STATUS EFIAPI queryModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32, UINTN*,
                                          EFI_GRAPHICS_OUTPUT_MODE_INFORMATION**);
  static EFI_STATUS EFIAPI setModeThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL*, UINT32);
  static EFI_STATUS EFIAPI bltThunk(EFI_GRAPHICS_OUTPUT_PROTOCOL*, EFI_GRAPHICS_OUTPUT_BLT_PIXEL*,
                                    EFI_GRAPHICS_OUTPUT_BLT_OPERATION, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN, UINTN);

  // The whole framebuffer black, the largest mode's as well as the current one's.
  void clearFrameBuffer();
  // Whether the rectangle lies inside the current screen.
  bool onScreen(UINTN x, UINTN y, UINTN width, UINTN height) const;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* row(UINTN y) { return frameBuffer_ + y * info_.PixelsPerScanLine; }

  Interface interface_{};
  EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE mode_{};
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info_{};
  std::vector<DisplayResolution> modes_;
  PoolSource pool_;
  // Sized for the largest mode, so the framebuffer's address never changes.
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL* frameBuffer_ = nullptr;
  size_t frameBufferPixels_ = 0;
  PhysicalMemory* frameBufferMemory_ = nullptr;  // where its pages came from
  uint64_t frameBufferPages_ = 0;
  bool frameBufferBlack_ = false;  // all zeros since it was allocated: the first clear is free
  std::vector<EFI_GRAPHICS_OUTPUT_BLT_PIXEL> heapFrameBuffer_;  // when the physical memory has no room
};

}  // namespace qx::host
