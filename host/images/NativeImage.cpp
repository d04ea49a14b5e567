/*
 * Makes a parsed PE image executable in the power-on's memory. Both map overloads hand place a
 * callback: place reserves the pages and works out the base, the callback writes the relocated
 * image there, and place then sets the protections. That order matters, since filling needs
 * writable pages and relocation needs the final base. The image object takes over the pages before
 * the callback runs, so a later error return frees them through the destructor.
 */
#include "host/images/NativeImage.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "host/core/PhysicalMemory.h"

namespace qx::host {

namespace {

// The mask works only for a power of two, which PeImage::parse ensures for SectionAlignment.
// 0x1234 with 0x1000 becomes 0x2000.
uint64_t alignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

// Execute is tested first, so write is dropped for a section that has both; place refuses such a
// section before it asks.
int protectionOf(uint32_t characteristics) {
  if (characteristics & pe::kSectionExecute) return PROT_READ | PROT_EXEC;
  if (characteristics & pe::kSectionWrite) return PROT_READ | PROT_WRITE;
  return PROT_READ;
}

}  // namespace

NativeImageLoad NativeImage::map(const PeImage& pe, PhysicalMemory& memory, EFI_MEMORY_TYPE type) {
  return place(pe, memory, type, [&pe](NativeImage& image, std::string& error) {
    // The span covers whole pages, so mapInto also clears the tail after SizeOfImage, while
    // relocation is limited to SizeOfImage itself.
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(image.base_), image.size_);
    pe.mapInto(bytes);
    return pe.relocate(bytes.first(pe.sizeOfImage()), image.base_, error);
  });
}

NativeImageLoad NativeImage::map(const PreparedImage& prepared, PhysicalMemory& memory, EFI_MEMORY_TYPE type) {
  return place(prepared.pe(), memory, type, [&prepared](NativeImage& image, std::string& error) {
    // Relocated bytes depend on the address, so the layout can be fetched only once base_ is set.
    const std::shared_ptr<const PreparedImage::Layout> layout = prepared.layoutFor(image.base_);
    if (EFI_ERROR(layout->status)) {
      error = layout->error;
      return layout->status;
    }
    // A private view of the sealed layout: pages the image only reads are
    // shared with every other load, those it writes are copied as it writes.
    if (layout->fd >= 0 && mmap(reinterpret_cast<void*>(image.base_), layout->size, PROT_READ,
                                MAP_PRIVATE | MAP_FIXED, layout->fd, 0) != MAP_FAILED) {
      image.fileBacked_ = true;
      return EFI_STATUS{EFI_SUCCESS};
    }
    // Also reached when the mapping above failed but the layout keeps its bytes in memory.
    if (!layout->bytes.empty()) {
      std::memcpy(reinterpret_cast<void*>(image.base_), layout->bytes.data(), layout->size);
      return EFI_STATUS{EFI_SUCCESS};
    }
    // The memory file exists but cannot be mapped here: lay the image out in place.
    std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(image.base_), image.size_);
    prepared.pe().mapInto(bytes);
    return prepared.pe().relocate(bytes.first(prepared.pe().sizeOfImage()), image.base_, error);
  });
}

NativeImageLoad NativeImage::place(const PeImage& pe, PhysicalMemory& memory, EFI_MEMORY_TYPE type,
                                   const std::function<EFI_STATUS(NativeImage&, std::string&)>& fill) {
  NativeImageLoad load;
  const uint64_t alignment = std::max<uint64_t>(pe.sectionAlignment(), EFI_PAGE_SIZE);
  const uint64_t size = alignUp(pe.sizeOfImage(), EFI_PAGE_SIZE);
  // Room to move the image up to its alignment when that is above a page.
  const uint64_t pages = (size + (alignment - EFI_PAGE_SIZE)) / EFI_PAGE_SIZE;

  std::unique_ptr<NativeImage> image(new NativeImage(memory));
  EFI_PHYSICAL_ADDRESS address = pe.imageBase();
  EFI_STATUS status = EFI_NOT_FOUND;
  // The preferred base is tried only with page alignment, where no padding is added and the image
  // starts exactly at the allocated address.
  if (alignment == EFI_PAGE_SIZE && (address & EFI_PAGE_MASK) == 0 && memory.contains(address, size)) {
    status = memory.allocate(AllocateAddress, type, pages, &address);
  }
  if (EFI_ERROR(status)) {
    // load.status still holds its initial EFI_LOAD_ERROR here.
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
  // With alignment 0x4000 and size 0x3000, six pages are allocated. At address 0x5000 the base
  // becomes 0x8000 and the image ends at 0xB000, exactly the end of the allocation.
  image->base_ = alignUp(address, alignment);
  image->size_ = size;
  image->entryRva_ = pe.entryPoint();

  load.status = fill(*image, load.error);
  if (EFI_ERROR(load.status)) return load;

  // Protection works by page, so with a smaller section alignment two sections could share a page
  // and need different rights; such an image gets the open protections below.
  if (pe.nxCompatible() && pe.sectionAlignment() >= EFI_PAGE_SIZE) {
    // A file-backed view starts read-only already.
    if (!image->fileBacked_) memory.protect(image->base_, size, PROT_READ);
    for (const PeSection& section : pe.sections()) {
      const uint64_t extent = section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
      if (extent == 0) continue;
      if ((section.characteristics & pe::kSectionExecute) && (section.characteristics & pe::kSectionWrite)) {
        load.status = EFI_LOAD_ERROR;
        load.error = "section " + section.name + " is writable and executable in an image that asks for W^X";
        return load;
      }
      const int protection = protectionOf(section.characteristics);
      if (image->fileBacked_ && protection == PROT_READ) continue;
      memory.protect(image->base_ + section.virtualAddress, alignUp(extent, EFI_PAGE_SIZE), protection);
    }
  } else {
    memory.protect(image->base_, size, PROT_READ | PROT_WRITE | PROT_EXEC);
  }
  load.status = EFI_SUCCESS;
  load.image = std::move(image);
  return load;
}

NativeImage::~NativeImage() {
  // The pages go back as plain memory: fresh anonymous pages, which read as
  // zeros where the memory is later cleared by handing pages back.
  if (fileBacked_) {
    (void)mmap(reinterpret_cast<void*>(base_), size_, PROT_READ | PROT_WRITE | PROT_EXEC,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0);
  }
  // pages_ stays 0 when allocation failed, so there is nothing to give back. The release comes
  // last because the range may be handed out again afterwards.
  if (pages_ != 0) memory_.release(allocation_, pages_);
}

}  // namespace qx::host
