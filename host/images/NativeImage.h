#pragma once
// A PE32+ image mapped to run natively: its pages in the physical memory of
// the power-on, sections at their virtual addresses, base relocations
// applied for where it landed, and page protections set. An image that
// declares itself NX-compatible gets W^X protections (code read-execute,
// writable data read-write, the rest read-only); any other image gets its
// pages readable, writable and executable, as firmware leaves them for
// images that do not ask for more, since such images write to sections
// they marked read-only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <uefi/Base.h>

#include "host/images/PeImage.h"
#include "host/images/PreparedImage.h"

namespace qx::host {

class PhysicalMemory;

class NativeImage;

struct NativeImageLoad {
  EFI_STATUS status = EFI_LOAD_ERROR;
  std::string error;
  std::unique_ptr<NativeImage> image;
};

class NativeImage {
 public:
  // Maps `pe` into pages of `type`, at its ImageBase when that is free in
  // `memory`, elsewhere otherwise. EFI_OUT_OF_RESOURCES when no room is
  // left, EFI_LOAD_ERROR for an image whose relocations are stripped and
  // whose base is taken, for bad relocations (PeImage::relocate) and for a
  // section both writable and executable in an NX-compatible image. Nothing
  // stays allocated on failure.
  static NativeImageLoad map(const PeImage& pe, PhysicalMemory& memory, EFI_MEMORY_TYPE type);
  // The same for a prepared image: its layout for the address it lands at
  // is made once (PreparedImage::layoutFor) and copied, or mapped copy-on-write.
  static NativeImageLoad map(const PreparedImage& prepared, PhysicalMemory& memory, EFI_MEMORY_TYPE type);

  ~NativeImage();
  NativeImage(const NativeImage&) = delete;
  NativeImage& operator=(const NativeImage&) = delete;

  uint64_t base() const { return base_; }
  uint64_t size() const { return size_; }
  uint64_t entryPoint() const { return base_ + entryRva_; }
  bool contains(uint64_t address) const { return address >= base_ && address - base_ < size_; }

 private:
  NativeImage(PhysicalMemory& memory) : memory_(memory) {}
  // Allocates the pages, lets `fill` put the relocated image at base_, then
  // sets the protections.
  static NativeImageLoad place(const PeImage& pe, PhysicalMemory& memory, EFI_MEMORY_TYPE type,
                               const std::function<EFI_STATUS(NativeImage&, std::string&)>& fill);

  PhysicalMemory& memory_;
  uint64_t allocation_ = 0;  // the pages as allocated
  uint64_t pages_ = 0;
  uint64_t base_ = 0;  // where the image starts, aligned as it asks
  uint64_t size_ = 0;
  uint32_t entryRva_ = 0;
  bool fileBacked_ = false;  // a view of a prepared layout rather than the memory's own pages
};

}  // namespace qx::host
