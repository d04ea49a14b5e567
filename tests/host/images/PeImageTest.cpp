/*
 * Exercises the life of a PE image in order: parse checks the file's structure, mapInto lays
 * headers and sections out in a caller's buffer, and relocate adjusts that buffer for a load
 * address. Inputs are linker-written fixtures, images from PeBuilder, and copies of one good image
 * with a field overwritten or bytes cut off. Both the status and the error text matter, since a
 * refusal must come with a reason.
 */
#include "host/images/PeImage.h"

#include <fstream>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include "host/common/LittleEndian.h"
#include "host/images/PeBuilder.h"
#include "tests/support/NativeTestImages.h"

namespace qx::host {
namespace {

std::vector<uint8_t> readFixture(const std::string& name) {
  std::ifstream file(std::string(QXBDS_SOURCE_DIR) + "/tests/host/images/data/" + name, std::ios::binary);
  // The empty braces become a default-constructed iterator, which marks end of stream. A file that
  // can't be opened yields an empty vector rather than an exception, so callers have to check for
  // emptiness.
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), {});
}

TEST(PeImageTest, ReadsImagesALinkerWrote) {
  struct Case {
    const char* file;
    EFI_STATUS status;
    uint16_t subsystem;
    EFI_MEMORY_TYPE codeType;
  };
  const Case cases[] = {
      {"x64-application.efi", EFI_SUCCESS, pe::kSubsystemEfiApplication, EfiLoaderCode},
      {"x64-boot-service-driver.efi", EFI_SUCCESS, pe::kSubsystemEfiBootServiceDriver, EfiBootServicesCode},
      {"aarch64-application.efi", EFI_UNSUPPORTED, 0, EfiLoaderCode},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = readFixture(c.file);
    ASSERT_FALSE(file.empty()) << c.file;
    PeParseResult result = PeImage::parse(file);
    EXPECT_EQ(result.status, c.status) << c.file << ": " << result.error;
    // A refused file has no image to inspect, so the subsystem and code type in the AArch64 row
    // are fillers that are never compared.
    if (c.status != EFI_SUCCESS) continue;
    ASSERT_TRUE(result.image);
    EXPECT_EQ(result.image->machine(), pe::kMachineX64);
    EXPECT_EQ(result.image->subsystem(), c.subsystem);
    EXPECT_EQ(result.image->codeType(), c.codeType);
    EXPECT_NE(result.image->findSection(".text"), nullptr);
  }
}

TEST(PeImageTest, MapsSectionsAtTheirVirtualAddresses) {
  std::vector<uint8_t> file = PeBuilder().code({0x90, 0x90, 0xC3}).build();
  PeParseResult result = PeImage::parse(file);
  ASSERT_EQ(result.status, EFI_SUCCESS) << result.error;
  // Filled with 0xEE so that a byte mapInto fails to write shows up. With a zeroed buffer, the
  // checks for zero below would pass even if nothing had been cleared.
  std::vector<uint8_t> memory(result.image->sizeOfImage(), 0xEE);
  result.image->mapInto(memory);
  // The headers are mapped too, at offset 0, not just the sections.
  EXPECT_EQ(memory[0], 'M');
  const PeSection* text = result.image->findSection(".text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(result.image->entryPoint(), text->virtualAddress);
  // The code is three bytes long, so offset 2 holds its last byte, 0xC3, and offset 3 is the first
  // one past the virtual size.
  EXPECT_EQ(memory[text->virtualAddress + 2], 0xC3);
  // Bytes past the section's virtual size are zero, not file padding or old contents.
  EXPECT_EQ(memory[text->virtualAddress + 3], 0x00);
  EXPECT_EQ(memory.back(), 0x00);
}

// Each case damages a good image in one place.
TEST(PeImageTest, RefusesDamagedAndForeignImagesWithTheStatusLoadImageGives) {
  const std::vector<uint8_t> good = PeBuilder().behaviour({{"kind", "return"}}).build();
  const size_t coff = PeBuilder::kCoffHeaderOffset;
  const size_t opt = PeBuilder::kOptionalHeaderOffset;
  // The offset is asked of a builder configured like the one behind `good`. Keep the two the same,
  // or the section rows may patch the wrong bytes.
  const size_t sections = PeBuilder().behaviour({{"kind", "return"}}).sectionTableOffset();
  using Damage = std::function<void(std::vector<uint8_t>&)>;
  struct Case {
    const char* what;
    Damage damage;
    EFI_STATUS status;
  };
  // Well-formed but foreign input (TE, PE32, another machine or subsystem) expects
  // EFI_UNSUPPORTED, while broken structure expects EFI_LOAD_ERROR. Offsets follow the PE32+
  // layout: from `opt`, 16 is the entry point, 32 SectionAlignment, 56 SizeOfImage, 60
  // SizeOfHeaders, 68 the subsystem, 108 the directory count and 152 the relocation directory.
  // Section headers are 40 bytes, with the address at 12, raw size at 16 and raw offset at 20.
  // Huge values catch sums done in 32 bits: a raw offset of 0x400 plus 0xFFFFFFFF would wrap to
  // 0x3FF and seem to fit.
  const Case cases[] = {
      {"empty file", [](auto& f) { f.clear(); }, EFI_LOAD_ERROR},
      {"no MZ", [](auto& f) { f[0] = 'X'; }, EFI_LOAD_ERROR},
      {"TE image", [](auto& f) { f[0] = 'V', f[1] = 'Z'; }, EFI_UNSUPPORTED},
      {"truncated DOS header", [](auto& f) { f.resize(40); }, EFI_LOAD_ERROR},
      {"e_lfanew past the end", [](auto& f) { writeLe32(&f[0x3C], 0xFFFFFFF0u); }, EFI_LOAD_ERROR},
      {"e_lfanew into the last bytes", [](auto& f) { writeLe32(&f[0x3C], uint32_t(f.size() - 8)); }, EFI_LOAD_ERROR},
      {"no PE signature", [](auto& f) { f[PeBuilder::kPeHeaderOffset + 1] = 'X'; }, EFI_LOAD_ERROR},
      {"truncated COFF header", [](auto& f) { f.resize(PeBuilder::kCoffHeaderOffset + 10); }, EFI_LOAD_ERROR},
      {"IA32 machine", [=](auto& f) { writeLe16(&f[coff], pe::kMachineI386); }, EFI_UNSUPPORTED},
      {"AArch64 machine", [=](auto& f) { writeLe16(&f[coff], pe::kMachineAArch64); }, EFI_UNSUPPORTED},
      {"EBC machine", [=](auto& f) { writeLe16(&f[coff], pe::kMachineEbc); }, EFI_UNSUPPORTED},
      {"PE32 magic", [=](auto& f) { writeLe16(&f[opt], pe::kMagicPe32); }, EFI_UNSUPPORTED},
      {"unknown magic", [=](auto& f) { writeLe16(&f[opt], 0x0107); }, EFI_LOAD_ERROR},
      {"optional header past the end", [=](auto& f) { f.resize(opt + 100); }, EFI_LOAD_ERROR},
      {"optional header too small", [=](auto& f) { writeLe16(&f[coff + 16], 100); }, EFI_LOAD_ERROR},
      {"too many data directories", [=](auto& f) { writeLe32(&f[opt + 108], 17); }, EFI_LOAD_ERROR},
      {"huge data directory count", [=](auto& f) { writeLe32(&f[opt + 108], 0xFFFFFFFFu); }, EFI_LOAD_ERROR},
      {"native subsystem", [=](auto& f) { writeLe16(&f[opt + 68], 1); }, EFI_UNSUPPORTED},
      {"EFI ROM subsystem", [=](auto& f) { writeLe16(&f[opt + 68], 13); }, EFI_UNSUPPORTED},
      {"section table past the end", [=](auto& f) { writeLe16(&f[coff + 2], 0xFFFF); }, EFI_LOAD_ERROR},
      {"SizeOfHeaders past the end", [=](auto& f) { writeLe32(&f[opt + 60], 0x10000000); }, EFI_LOAD_ERROR},
      {"SizeOfHeaders short of the section table", [=](auto& f) { writeLe32(&f[opt + 60], 0x80); }, EFI_LOAD_ERROR},
      {"SizeOfImage below the headers", [=](auto& f) { writeLe32(&f[opt + 56], 0x100); }, EFI_LOAD_ERROR},
      {"section raw data past the end", [=](auto& f) { writeLe32(&f[sections + 20], 0xFFFFFF00u); }, EFI_LOAD_ERROR},
      {"section raw size wraps", [=](auto& f) { writeLe32(&f[sections + 16], 0xFFFFFFFFu); }, EFI_LOAD_ERROR},
      {"section beyond SizeOfImage", [=](auto& f) { writeLe32(&f[sections + 12], 0xFFFFF000u); }, EFI_LOAD_ERROR},
      {"entry point outside sections", [=](auto& f) { writeLe32(&f[opt + 16], 0x800); }, EFI_LOAD_ERROR},
      {"entry point in a data section", [=](auto& f) { writeLe32(&f[opt + 16], 0x2000); }, EFI_LOAD_ERROR},
      {"more sections than an image may have", [=](auto& f) { writeLe16(&f[coff + 2], 97); }, EFI_LOAD_ERROR},
      {"SectionAlignment not a power of two", [=](auto& f) { writeLe32(&f[opt + 32], 0x1800); }, EFI_LOAD_ERROR},
      {"sections overlapping", [=](auto& f) { writeLe32(&f[sections + 40 + 12], 0x1000); }, EFI_LOAD_ERROR},
      {"section over the headers", [=](auto& f) { writeLe32(&f[sections + 12], 0); }, EFI_LOAD_ERROR},
      {"relocations beyond SizeOfImage",
       [=](auto& f) { writeLe32(&f[opt + 152], 0x2FF0), writeLe32(&f[opt + 156], 0x20); }, EFI_LOAD_ERROR},
      {"cut inside a section", [](auto& f) { f.resize(f.size() - 1); }, EFI_LOAD_ERROR},
  };
  for (const Case& c : cases) {
    // A fresh copy for each row keeps one row's damage out of the next.
    std::vector<uint8_t> file = good;
    c.damage(file);
    PeParseResult result = PeImage::parse(file);
    EXPECT_EQ(result.status, c.status) << c.what << ": " << result.error;
    EXPECT_EQ(result.image.has_value(), c.status == EFI_SUCCESS) << c.what;
    // Needs no condition, because every row in the table expects a refusal.
    EXPECT_FALSE(result.error.empty()) << c.what;
  }
}

TEST(PeImageTest, BaseRelocationsMoveTheImageOrRefuseIt) {
  using test::kPointerOffset;
  using test::kTextRva;
  const uint64_t loadAddress = 0x40000000;
  // The pointer under test holds its own address: image base plus the RVA at which it is stored.
  // After a move it should therefore equal the load address plus that same RVA.
  const uint64_t pointer = test::kBuilderImageBase + kTextRva + kPointerOffset;
  const uint64_t moved = pointer - test::kBuilderImageBase + loadAddress;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    EFI_STATUS status;
    uint64_t expected;  // the pointer afterwards, on success
  };
  // A relocation entry packs its type into the top four bits and the offset within the block's
  // page into the low twelve.
  const uint16_t dir64 = pe::kRelocDir64 << 12 | kPointerOffset;
  // HIGHLOW adjusts just the low 32 bits, so its expected value keeps the original upper half. The
  // DIR64 entry at 0xFFC needs eight bytes and would end at 0x1004, four past its page. A block
  // size of 4 can't even cover the 8-byte block header, and HIGHADJ needs a second slot after its
  // own, which that row leaves out. Where a failure is expected, the final 0 is unused.
  const Case cases[] = {
      {"DIR64 with padding", test::relocatedImage({dir64, 0}), EFI_SUCCESS, moved},
      {"HIGHLOW", test::relocatedImage({pe::kRelocHighLow << 12 | kPointerOffset}), EFI_SUCCESS,
       (pointer & ~0xFFFFFFFFull) | ((pointer + loadAddress - test::kBuilderImageBase) & 0xFFFFFFFFu)},
      {"fixup outside the image", test::relocatedImage({dir64}, 0x7FFFF000), EFI_LOAD_ERROR, 0},
      {"fixup across the end", test::relocatedImage({pe::kRelocDir64 << 12 | 0xFFC}), EFI_LOAD_ERROR, 0},
      {"block shorter than its header", test::relocatedImage({dir64}, kTextRva, 4), EFI_LOAD_ERROR, 0},
      {"block longer than the directory", test::relocatedImage({dir64}, kTextRva, 0x100), EFI_LOAD_ERROR, 0},
      {"unknown type", test::relocatedImage({7 << 12 | kPointerOffset}), EFI_LOAD_ERROR, 0},
      {"HIGHADJ without its slot", test::relocatedImage({pe::kRelocHighAdj << 12 | kPointerOffset}), EFI_LOAD_ERROR, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PeParseResult parsed = PeImage::parse(c.file);
    // Even the rows with bad fixups must parse: the contents of relocation blocks are judged by
    // relocate, not by parse.
    ASSERT_EQ(parsed.status, EFI_SUCCESS) << parsed.error;
    std::vector<uint8_t> memory(parsed.image->sizeOfImage());
    // Mapping has to come first, because relocate adds the change of base to the pointers already
    // in the buffer.
    parsed.image->mapInto(memory);
    std::string error;
    EXPECT_EQ(parsed.image->relocate(memory, loadAddress, error), c.status) << error;
    EXPECT_EQ(error.empty(), c.status == EFI_SUCCESS) << error;
    if (c.status == EFI_SUCCESS) {
      EXPECT_EQ(readLe64(memory.data() + kTextRva + kPointerOffset), c.expected);
    }
  }
}

}  // namespace
}  // namespace qx::host
