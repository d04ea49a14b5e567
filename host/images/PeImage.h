#pragma once
// The headers of a PE32+ image file, parsed and bounds-checked the way a UEFI
// image loader reads them before it maps the image.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <uefi/Base.h>

namespace qx::host {

namespace pe {
inline constexpr uint16_t kMachineI386 = 0x014C;
inline constexpr uint16_t kMachineArmThumb = 0x01C2;
inline constexpr uint16_t kMachineIa64 = 0x0200;
inline constexpr uint16_t kMachineEbc = 0x0EBC;
inline constexpr uint16_t kMachineX64 = 0x8664;
inline constexpr uint16_t kMachineAArch64 = 0xAA64;
inline constexpr uint16_t kMachineRiscV64 = 0x5064;

inline constexpr uint16_t kMagicPe32 = 0x010B;
inline constexpr uint16_t kMagicPe32Plus = 0x020B;

inline constexpr uint16_t kSubsystemEfiApplication = 10;
inline constexpr uint16_t kSubsystemEfiBootServiceDriver = 11;
inline constexpr uint16_t kSubsystemEfiRuntimeDriver = 12;

inline constexpr uint32_t kSectionCode = 0x00000020;
inline constexpr uint32_t kSectionInitializedData = 0x00000040;
inline constexpr uint32_t kSectionUninitializedData = 0x00000080;
inline constexpr uint32_t kSectionDiscardable = 0x02000000;
inline constexpr uint32_t kSectionExecute = 0x20000000;
inline constexpr uint32_t kSectionRead = 0x40000000;
inline constexpr uint32_t kSectionWrite = 0x80000000;

inline constexpr uint16_t kFileRelocsStripped = 0x0001;
inline constexpr uint16_t kDllNxCompatible = 0x0100;

// Base relocation types.
inline constexpr uint8_t kRelocAbsolute = 0;
inline constexpr uint8_t kRelocHigh = 1;
inline constexpr uint8_t kRelocLow = 2;
inline constexpr uint8_t kRelocHighLow = 3;
inline constexpr uint8_t kRelocHighAdj = 4;
inline constexpr uint8_t kRelocDir64 = 10;

inline constexpr size_t kBaseRelocationDirectory = 5;
// More sections than any linker writes for an EFI image.
inline constexpr uint16_t kMaxSections = 96;

// Sizes of the fixed header parts.
inline constexpr size_t kDosHeaderSize = 64;
inline constexpr size_t kCoffHeaderSize = 20;
inline constexpr size_t kPe32PlusFixedOptionalHeaderSize = 112;
inline constexpr size_t kPe32FixedOptionalHeaderSize = 96;
inline constexpr size_t kSectionHeaderSize = 40;
inline constexpr size_t kDataDirectoryEntrySize = 8;
}  // namespace pe

struct PeSection {
  std::string name;  // up to 8 characters, trailing NULs dropped
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t sizeOfRawData = 0;
  uint32_t pointerToRawData = 0;
  uint32_t characteristics = 0;
};

struct PeParseResult;

class PeImage {
 public:
  // Parses an image file. The status is what UEFI LoadImage answers:
  //   EFI_SUCCESS      a PE32+ image for x64 with an EFI subsystem;
  //   EFI_UNSUPPORTED  a well-formed image this machine cannot run: PE32, a
  //                    foreign machine type, a subsystem other than an EFI
  //                    application or driver, or a TE image;
  //   EFI_LOAD_ERROR   anything malformed or truncated: headers past the
  //                    end, more than kMaxSections sections, a section
  //                    beyond the file or SizeOfImage, sections overlapping
  //                    each other or the headers, a SectionAlignment that is
  //                    not a power of two, an entry point outside every
  //                    executable section.
  // Never reads outside `file`; keeps a copy of it.
  static PeParseResult parse(std::span<const uint8_t> file);

  uint16_t machine() const { return machine_; }
  uint16_t subsystem() const { return subsystem_; }
  uint32_t sizeOfImage() const { return sizeOfImage_; }
  uint32_t entryPoint() const { return entryPoint_; }
  uint64_t imageBase() const { return imageBase_; }
  uint32_t sectionAlignment() const { return sectionAlignment_; }
  uint32_t sizeOfHeaders() const { return sizeOfHeaders_; }
  bool nxCompatible() const { return (dllCharacteristics_ & pe::kDllNxCompatible) != 0; }
  bool relocationsStripped() const { return (fileCharacteristics_ & pe::kFileRelocsStripped) != 0; }
  const std::vector<PeSection>& sections() const { return sections_; }
  // The file as parsed (PeImage keeps its own copy).
  std::span<const uint8_t> file() const { return file_; }

  // The first section with this name, or nullptr.
  const PeSection* findSection(std::string_view name) const;

  // The bytes a section occupies in memory that come from the file: the
  // smaller of its raw size and (when non-zero) its virtual size.
  std::span<const uint8_t> sectionContents(const PeSection& section) const;

  // Lays the image out as a loader maps it: headers at 0, each section at its
  // virtual address, the rest zero. `memory` must hold sizeOfImage() bytes.
  void mapInto(std::span<uint8_t> memory) const;

  // Applies the base relocations to an image mapInto() laid out, for it to
  // run at `loadAddress`. EFI_LOAD_ERROR (with the reason in `error`) for a
  // relocation directory or block outside the image, a fixup whose bytes
  // lie outside it, a HIGHADJ without its second slot or a type a linker
  // for x64 does not write; `memory` is then partly relocated and unusable.
  EFI_STATUS relocate(std::span<uint8_t> memory, uint64_t loadAddress, std::string& error) const;

  // EFI_LOADED_IMAGE_PROTOCOL code and data memory types of the subsystem.
  EFI_MEMORY_TYPE codeType() const;
  EFI_MEMORY_TYPE dataType() const;

 private:
  PeImage() = default;

  std::vector<uint8_t> file_;
  uint16_t machine_ = 0;
  uint16_t subsystem_ = 0;
  uint32_t sizeOfImage_ = 0;
  uint32_t sizeOfHeaders_ = 0;
  uint32_t entryPoint_ = 0;
  uint64_t imageBase_ = 0;
  uint32_t sectionAlignment_ = 0;
  uint16_t dllCharacteristics_ = 0;
  uint16_t fileCharacteristics_ = 0;
  uint32_t relocationRva_ = 0;
  uint32_t relocationSize_ = 0;
  std::vector<PeSection> sections_;
};

struct PeParseResult {
  EFI_STATUS status = EFI_LOAD_ERROR;  // EFI_SUCCESS when image holds a value
  std::string error;                   // why the image was refused
  std::optional<PeImage> image;
};

// "x64", "IA32", "AArch64", ... or the hex value.
std::string machineName(uint16_t machine);

}  // namespace qx::host
