// PE image headers and behaviour sections from arbitrary bytes: the parser
// must refuse what it cannot use with a status and never read outside the
// file; what it accepts must map into SizeOfImage bytes and relocate there
// without overrunning, and the native loader must map, relocate and protect
// it in physical memory or refuse it, leaving nothing allocated (its code
// never runs here); its prepared form, as every LoadImage uses it, must
// load it alike.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "host/core/PhysicalMemory.h"
#include "host/images/ImageBehaviour.h"
#include "host/images/NativeImage.h"
#include "host/images/PeImage.h"
#include "host/images/PreparedImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, so that any over-read is caught.
  std::vector<uint8_t> file(data, data + size);
  qx::host::PeParseResult result = qx::host::PeImage::parse(file);
  if (result.status != EFI_SUCCESS) {
    if (result.image || result.error.empty()) std::abort();
    return 0;
  }
  const qx::host::PeImage& image = *result.image;
  // Only small images are mapped; the parser bounds nothing by size itself.
  if (image.sizeOfImage() <= (size_t{16} << 20)) {
    std::vector<uint8_t> memory(image.sizeOfImage());
    image.mapInto(memory);
    std::string error;
    qx::fuzz::check(image.relocate(memory, 0x40000000, error) == EFI_SUCCESS || !error.empty());

    static qx::host::PhysicalMemory physical(uint64_t{64} << 20);
    const std::vector<EFI_MEMORY_DESCRIPTOR> before = physical.describe();
    EFI_STATUS plainStatus = EFI_SUCCESS;
    std::vector<uint8_t> plainBytes;
    uint64_t plainBase = 0;
    {
      qx::host::NativeImageLoad load = qx::host::NativeImage::map(image, physical, EfiLoaderCode);
      qx::fuzz::check((load.status == EFI_SUCCESS) == (load.image != nullptr));
      qx::fuzz::check(!load.image || physical.contains(load.image->base(), load.image->size()));
      plainStatus = load.status;
      if (load.image) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(load.image->base());
        plainBytes.assign(bytes, bytes + load.image->size());
        plainBase = load.image->base();
      }
    }
    qx::fuzz::check(physical.describe().size() == before.size());
    // The prepared form of the same file loads alike, byte for byte where it lands alike.
    qx::host::PreparedImageResult prepared = qx::host::PreparedImage::forFile(file);
    qx::fuzz::check(prepared.status == EFI_SUCCESS && prepared.image);
    {
      qx::host::NativeImageLoad load = qx::host::NativeImage::map(*prepared.image, physical, EfiLoaderCode);
      qx::fuzz::check(load.status == plainStatus);
      if (load.image && load.image->base() == plainBase) {
        qx::fuzz::check(load.image->size() == plainBytes.size() &&
                        std::equal(plainBytes.begin(), plainBytes.end(),
                                   reinterpret_cast<const uint8_t*>(load.image->base())));
      }
    }
    qx::fuzz::check(physical.describe().size() == before.size());
  }
  for (const qx::host::PeSection& section : image.sections()) {
    std::span<const uint8_t> contents = image.sectionContents(section);
    if (section.name == ".qxbeh") qx::host::parseImageBehaviour(contents);
  }
  return 0;
}
