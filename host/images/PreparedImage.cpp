#include "host/images/PreparedImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <list>

namespace qx::host {

namespace {

// Enough for a driver and the loaders of a scenario matrix; a fuzzer or a
// long list of distinct files only ever pushes older ones out.
constexpr size_t kMaxKeptImages = 16;
constexpr size_t kMaxKeptFileBytes = size_t{128} << 20;
constexpr uint64_t kCopiedLayoutBytes = uint64_t{2} << 20;

uint64_t pageAlignUp(uint64_t value) { return (value + EFI_PAGE_MASK) & ~uint64_t{EFI_PAGE_MASK}; }

// The layout in a sealed memory file, so that no mapping of it can ever write
// it; -1 (the caller keeps the bytes) where memory files are unavailable.
int sealedMemoryFile(std::span<const uint8_t> bytes) {
  const int fd = memfd_create("qxbds-image", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool written = ftruncate(fd, static_cast<off_t>(bytes.size())) == 0;
  for (size_t at = 0; written && at < bytes.size();) {
    const ssize_t count = pwrite(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
    written = count > 0;
    if (written) at += static_cast<size_t>(count);
  }
  if (!written || fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class KeptImages {
 public:
  PreparedImageResult find(std::span<const uint8_t> file) {
    std::lock_guard lock(mutex_);
    for (auto it = kept_.begin(); it != kept_.end(); ++it) {
      const std::span<const uint8_t> bytes = (*it)->pe().file();
      if (bytes.size() != file.size() || std::memcmp(bytes.data(), file.data(), file.size()) != 0) continue;
      kept_.splice(kept_.begin(), kept_, it);
      return {EFI_SUCCESS, {}, kept_.front()};
    }
    return {};
  }

  void keep(std::shared_ptr<const PreparedImage> image) {
    const size_t size = image->pe().file().size();
    if (size > kMaxKeptFileBytes) return;
    std::lock_guard lock(mutex_);
    kept_.push_front(std::move(image));
    bytes_ += size;
    while (kept_.size() > kMaxKeptImages || bytes_ > kMaxKeptFileBytes) {
      bytes_ -= kept_.back()->pe().file().size();
      kept_.pop_back();
    }
  }

 private:
  std::mutex mutex_;
  std::list<std::shared_ptr<const PreparedImage>> kept_;  // most recently used first
  size_t bytes_ = 0;
};

KeptImages& keptImages() {
  static KeptImages* images = new KeptImages;  // never destroyed: images may load while the process exits
  return *images;
}

}  // namespace

PreparedImage::Layout::~Layout() {
  if (fd >= 0) close(fd);
}

PreparedImageResult PreparedImage::forFile(std::span<const uint8_t> file) {
  if (PreparedImageResult kept = keptImages().find(file); kept.image) return kept;
  PeParseResult parsed = PeImage::parse(file);
  if (!parsed.image) return {parsed.status, std::move(parsed.error), nullptr};
  auto image = std::make_shared<const PreparedImage>(std::move(*parsed.image));
  keptImages().keep(image);
  return {EFI_SUCCESS, {}, std::move(image)};
}

std::shared_ptr<const PreparedImage::Layout> PreparedImage::layoutFor(uint64_t base) const {
  std::lock_guard lock(mutex_);
  if (layout_ && layout_->base == base) return layout_;
  auto layout = std::make_shared<Layout>();
  layout->base = base;
  layout->size = pageAlignUp(pe_.sizeOfImage());
  std::vector<uint8_t> bytes(layout->size);
  pe_.mapInto(std::span(bytes).first(pe_.sizeOfImage()));
  layout->status = pe_.relocate(std::span(bytes).first(pe_.sizeOfImage()), base, layout->error);
  // A small image is copied into each load: the physical memory of a process
  // is used again from power-on to power-on, so its pages are already there
  // and a copy costs less than mapping a view and faulting its pages in. A
  // large one is mapped, and only what the image touches is read in.
  if (layout->status == EFI_SUCCESS && layout->size > kCopiedLayoutBytes) layout->fd = sealedMemoryFile(bytes);
  if (layout->status == EFI_SUCCESS && layout->fd < 0) layout->bytes = std::move(bytes);
  layout_ = std::move(layout);
  return layout_;
}

}  // namespace qx::host
