#include "host/images/NativeImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <span>

#include "host/core/PhysicalMemory.h"

namespace qx::host {

namespace {

uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

int protectionOf(uint32_t characteristics) {
  if (characteristics & pe::kSectionExecute) return PROT_READ | PROT_EXEC;
  if (characteristics & pe::kSectionWrite) return PROT_READ | PROT_WRITE;
  return PROT_READ;
}

}  // namespace

NativeImageLoad NativeImage::map(const PeImage& pe, PhysicalMemory& memory, EFI_MEMORY_TYPE type) {
  NativeImageLoad load;
  const uint64_t alignment = std::max<uint64_t>(pe.sectionAlignment(), EFI_PAGE_SIZE);
  const uint64_t size = alignUp(pe.sizeOfImage(), EFI_PAGE_SIZE);
  // Room to move the image up to its alignment when that is above a page.
  const uint64_t pages = (size + (alignment - EFI_PAGE_SIZE)) / EFI_PAGE_SIZE;

  std::unique_ptr<NativeImage> image(new NativeImage(memory));
  EFI_PHYSICAL_ADDRESS address = pe.imageBase();
  EFI_STATUS status = EFI_NOT_FOUND;
  if (alignment == EFI_PAGE_SIZE && (address & EFI_PAGE_MASK) == 0 && memory.contains(address, size)) {
    status = memory.allocate(AllocateAddress, type, pages, &address);
  }
  if (EFI_ERROR(status)) {
    if (pe.relocationsStripped()) {
      load.error = "the image cannot be relocated and its base address is not free";
      return load;
    }
    status = memory.allocate(AllocateAnyPages, type, pages, &address);
    if (EFI_ERROR(status)) {
      load.status = EFI_OUT_OF_RESOURCES;
      load.error = "no room for the image";
      return load;
    }
  }
  image->allocation_ = address;
  image->pages_ = pages;
  image->base_ = alignUp(address, alignment);
  image->size_ = size;
  image->entryRva_ = pe.entryPoint();

  std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(image->base_), size);
  pe.mapInto(bytes);
  load.status = pe.relocate(bytes.first(pe.sizeOfImage()), image->base_, load.error);
  if (EFI_ERROR(load.status)) return load;

  if (pe.nxCompatible() && pe.sectionAlignment() >= EFI_PAGE_SIZE) {
    memory.protect(image->base_, size, PROT_READ);
    for (const PeSection& section : pe.sections()) {
      const uint64_t extent = section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
      if (extent == 0) continue;
      if ((section.characteristics & pe::kSectionExecute) && (section.characteristics & pe::kSectionWrite)) {
        load.status = EFI_LOAD_ERROR;
        load.error = "section " + section.name + " is writable and executable in an image that asks for W^X";
        return load;
      }
      memory.protect(image->base_ + section.virtualAddress, alignUp(extent, EFI_PAGE_SIZE),
                     protectionOf(section.characteristics));
    }
  } else {
    memory.protect(image->base_, size, PROT_READ | PROT_WRITE | PROT_EXEC);
  }
  load.status = EFI_SUCCESS;
  load.image = std::move(image);
  return load;
}

NativeImage::~NativeImage() {
  if (pages_ != 0) memory_.release(allocation_, pages_);
}

}  // namespace qx::host
