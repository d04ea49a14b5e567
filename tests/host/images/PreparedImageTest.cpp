/*
 * Checks that one PreparedImage can serve many loads. PreparedImage::forFile turns file bytes into
 * a shared prepared image, and NativeImage::map places it in PhysicalMemory for each load. The
 * results are compared with a layout made directly through PeImage, with the page permissions the
 * kernel reports, and with the memory map after release or failure. Loads deliberately scribble
 * over their own copy so that any leak into a later load shows.
 */
#include "host/images/PreparedImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "host/common/LittleEndian.h"
#include "host/core/PhysicalMemory.h"
#include "host/images/NativeImage.h"
#include "host/machine/DriverForm.h"
#include "tests/support/NativeTestImages.h"

namespace qx::host {
namespace {

std::vector<uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The image as a loader lays it out for `base`, done the long way.
std::vector<uint8_t> expectedLayout(const PeImage& pe, uint64_t base) {
  std::vector<uint8_t> bytes(pe.sizeOfImage());
  pe.mapInto(bytes);
  std::string error;
  // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and can't be
  // used in a function that returns one.
  EXPECT_EQ(pe.relocate(bytes, base, error), EFI_SUCCESS) << error;
  return bytes;
}

std::span<uint8_t> imageBytes(const NativeImage& image) {
  // An image's base is also a valid address in this process, which is why tests can read it
  // through a pointer and look it up in /proc/self/maps.
  return {reinterpret_cast<uint8_t*>(image.base()), image.size()};
}

// The permissions ("r-xp") /proc/self/maps shows for the page at `address`.
std::string permissionsAt(uint64_t address) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range, permissions;
    fields >> range >> permissions;
    const size_t dash = range.find('-');
    const uint64_t begin = std::stoull(range.substr(0, dash), nullptr, 16);
    const uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
    // The end of a range is exclusive. For "7f1000-7f3000 r-xp", address 7f2fff matches and 7f3000
    // belongs to whatever follows.
    if (address >= begin && address < end) return permissions;
  }
  return "unmapped";
}

TEST(PreparedImageTest, EveryLoadStartsFromThePristineRelocatedImage) {
  const std::vector<uint8_t> file = test::relocatedImage({pe::kRelocDir64 << 12 | test::kPointerOffset});
  const PreparedImageResult prepared = PreparedImage::forFile(file);
  ASSERT_EQ(prepared.status, EFI_SUCCESS) << prepared.error;
  // The same bytes again are the same prepared image: parsed once.
  EXPECT_EQ(PreparedImage::forFile(file).image, prepared.image);

  PhysicalMemory memory;
  // Its preferred base taken, so that every load is relocated.
  EFI_PHYSICAL_ADDRESS preferred = test::kBuilderImageBase;
  // Claims 16 pages at exactly that address, so a load can't be placed there and has to go through
  // relocation.
  ASSERT_EQ(memory.allocate(AllocateAddress, EfiBootServicesData, 16, &preferred), EFI_SUCCESS);
  for (int load = 0; load < 3; ++load) {
    NativeImageLoad mapped = NativeImage::map(*prepared.image, memory, EfiLoaderCode);
    ASSERT_EQ(mapped.status, EFI_SUCCESS) << mapped.error;
    ASSERT_NE(mapped.image->base(), test::kBuilderImageBase);
    const std::span<uint8_t> bytes = imageBytes(*mapped.image);
    // Rebuilt for each load, because relocated pointers depend on the base this load was given.
    const std::vector<uint8_t> expected = expectedLayout(prepared.image->pe(), mapped.image->base());
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin())) << "load " << load;
    // Checks the pointer without relying on expectedLayout: it must hold its own address in the
    // new location.
    EXPECT_EQ(readLe64(bytes.data() + test::kTextRva + test::kPointerOffset),
              mapped.image->base() + test::kTextRva + test::kPointerOffset);
    // What this load writes into its image never reaches the next one.
    std::memset(bytes.data(), 0xA5, bytes.size());
  }
}

TEST(PreparedImageTest, TheDriverImageKeepsItsProtectionsAndItsDataIsPrivateToEachLoad) {
  const std::vector<uint8_t> file = readFile(defaultDriverImagePath());
  ASSERT_FALSE(file.empty());
  const PreparedImageResult prepared = PreparedImage::forFile(file);
  ASSERT_EQ(prepared.status, EFI_SUCCESS) << prepared.error;
  const PeSection* text = prepared.image->pe().findSection(".text");
  const PeSection* data = prepared.image->pe().findSection(".data");
  const PeSection* rdata = prepared.image->pe().findSection(".rdata");
  ASSERT_TRUE(text && data && rdata);

  PhysicalMemory memory;
  // The second pass is the one that proves privacy: its .data must match the file's contents
  // although the first pass filled its own with 0x5A.
  for (int load = 0; load < 2; ++load) {
    NativeImageLoad mapped = NativeImage::map(*prepared.image, memory, EfiBootServicesCode);
    ASSERT_EQ(mapped.status, EFI_SUCCESS) << mapped.error;
    const uint64_t base = mapped.image->base();
    // The first page holds the headers, which are read-only. The final "p" marks a private
    // mapping, whose writes stay out of the object behind it.
    EXPECT_EQ(permissionsAt(base), "r--p");
    EXPECT_EQ(permissionsAt(base + text->virtualAddress), "r-xp");
    EXPECT_EQ(permissionsAt(base + rdata->virtualAddress), "r--p");
    EXPECT_EQ(permissionsAt(base + data->virtualAddress), "rw-p");
    const std::vector<uint8_t> expected = expectedLayout(prepared.image->pe(), base);
    uint8_t* dataBytes = reinterpret_cast<uint8_t*>(base + data->virtualAddress);
    EXPECT_EQ(std::memcmp(dataBytes, expected.data() + data->virtualAddress, data->virtualSize), 0) << "load " << load;
    // Overwrites .data alone, as the other sections checked here are mapped without write
    // permission and a write to them would fault.
    std::memset(dataBytes, 0x5A, data->virtualSize);
  }
}

TEST(PreparedImageTest, PagesAnImageGaveBackReadAsZerosOnceCleared) {
  const PreparedImageResult prepared = PreparedImage::forFile(test::relocatedImage({}));
  ASSERT_EQ(prepared.status, EFI_SUCCESS) << prepared.error;
  PhysicalMemory memory;
  uint64_t base = 0;
  uint64_t pages = 0;
  {
    // Lives in an inner scope so that the image is destroyed, and its pages given back, before
    // they are claimed again below. Base and page count are saved first.
    NativeImageLoad mapped = NativeImage::map(*prepared.image, memory, EfiLoaderCode);
    ASSERT_EQ(mapped.status, EFI_SUCCESS) << mapped.error;
    base = mapped.image->base();
    pages = mapped.image->size() / EFI_PAGE_SIZE;
  }
  EFI_PHYSICAL_ADDRESS address = base;
  // Succeeds only if the image released its whole range, since AllocateAddress asks for these
  // exact pages.
  ASSERT_EQ(memory.allocate(AllocateAddress, EfiBootServicesData, pages, &address), EFI_SUCCESS);
  ASSERT_TRUE(memory.zero(address, pages));
  const auto* bytes = reinterpret_cast<const uint8_t*>(address);
  EXPECT_TRUE(std::all_of(bytes, bytes + pages * EFI_PAGE_SIZE, [](uint8_t byte) { return byte == 0; }));
}

TEST(PreparedImageTest, WhatCannotBeLoadedIsRefusedAtEveryLoadAndHoldsNoMemory) {
  const PreparedImageResult malformed = PreparedImage::forFile(std::vector<uint8_t>{'M', 'Z', 0, 0});
  EXPECT_EQ(malformed.status, EFI_LOAD_ERROR);
  EXPECT_FALSE(malformed.image);
  EXPECT_FALSE(malformed.error.empty());

  const PreparedImageResult badFixups = PreparedImage::forFile(test::relocatedImage({7 << 12 | test::kPointerOffset}));
  // Bad fixups don't stop preparation. The error appears when the image is mapped, so a prepared
  // image is no promise that a load will succeed.
  ASSERT_EQ(badFixups.status, EFI_SUCCESS) << badFixups.error;
  PhysicalMemory memory;
  const size_t regionsBefore = memory.describe().size();
  // Tried twice so that a first failure can neither turn into a success later nor leave a region
  // behind in the memory map.
  for (int load = 0; load < 2; ++load) {
    NativeImageLoad mapped = NativeImage::map(*badFixups.image, memory, EfiLoaderCode);
    EXPECT_EQ(mapped.status, EFI_LOAD_ERROR) << "load " << load;
    // Ties the test to the wording of the relocation error, so a change to that message has to be
    // made here as well.
    EXPECT_NE(mapped.error.find("unsupported type 7"), std::string::npos) << mapped.error;
    EXPECT_FALSE(mapped.image);
    EXPECT_EQ(memory.describe().size(), regionsBefore);
  }
}

}  // namespace
}  // namespace qx::host
