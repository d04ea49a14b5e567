// PE image headers and behaviour sections from arbitrary bytes: the parser
// must refuse what it cannot use with a status and never read outside the
// file; what it accepts must map into SizeOfImage bytes without overrunning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "host/images/ImageBehaviour.h"
#include "host/images/PeImage.h"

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
  }
  for (const qx::host::PeSection& section : image.sections()) {
    std::span<const uint8_t> contents = image.sectionContents(section);
    if (section.name == ".qxbeh") qx::host::parseImageBehaviour(contents);
  }
  return 0;
}
