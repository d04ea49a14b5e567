#pragma once
// A PE32+ file a process loads again and again (the driver at every
// power-on, a scenario's loaders in every run of a batch), parsed once and
// laid out and relocated once for the address it lands at. Every load still
// gets a pristine image: the prepared layout is never written, each load
// copies it (or, for a large image, maps a private copy-on-write view of it),
// so nothing one power-on writes into an image reaches the next.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <uefi/Base.h>

#include "host/images/PeImage.h"

namespace qx::host {

class PreparedImage;

struct PreparedImageResult {
  EFI_STATUS status = EFI_LOAD_ERROR;  // PeImage::parse's status
  std::string error;
  std::shared_ptr<const PreparedImage> image;  // set on EFI_SUCCESS
};

class PreparedImage {
 public:
  // The image laid out as PeImage::mapInto does and relocated for one load
  // address: held in a sealed memory file that loads map privately (fd >= 0;
  // images above 2 MiB), or in `bytes` that loads copy (smaller images, and
  // any where the host has no memory files).
  struct Layout {
    EFI_STATUS status = EFI_SUCCESS;  // PeImage::relocate's status and reason
    std::string error;
    uint64_t base = 0;
    uint64_t size = 0;  // SizeOfImage rounded up to pages
    int fd = -1;
    std::vector<uint8_t> bytes;
    ~Layout();
  };

  // The prepared image of a file with exactly these bytes: one kept from an
  // earlier call, or the file parsed now (PeImage::parse's statuses) and kept
  // for later calls when it parses. The process keeps a bounded number of
  // them, the least recently used going first. Thread-safe.
  static PreparedImageResult forFile(std::span<const uint8_t> file);

  explicit PreparedImage(PeImage pe) : pe_(std::move(pe)) {}
  PreparedImage(const PreparedImage&) = delete;
  PreparedImage& operator=(const PreparedImage&) = delete;

  const PeImage& pe() const { return pe_; }

  // The layout relocated for `base` (page aligned), made on the first call
  // for that base; the layout of the last base asked is kept. Thread-safe.
  std::shared_ptr<const Layout> layoutFor(uint64_t base) const;

 private:
  PeImage pe_;
  mutable std::mutex mutex_;
  mutable std::shared_ptr<const Layout> layout_;
};

}  // namespace qx::host
