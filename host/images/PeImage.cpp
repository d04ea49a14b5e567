/*
 * Reads PE32+ files and lays them out for running. parse checks the headers and section bounds
 * once and keeps a copy of the file; the later methods rely on those checks instead of repeating
 * them. mapInto must run before relocate, because relocate reads the relocation table from the
 * mapped memory and patches the same memory. Failures come back as an EFI status with a text:
 * EFI_UNSUPPORTED for kinds of image that are not handled here, EFI_LOAD_ERROR for malformed ones.
 */
#include "host/images/PeImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/common/LittleEndian.h"

namespace qx::host {

namespace {

PeParseResult refuse(EFI_STATUS status, std::string error) {
  PeParseResult result;
  result.status = status;
  result.error = std::move(error);
  return result;
}

// Offsets inside the headers; all arithmetic on file offsets is done in 64
// bits so that no 32-bit field of the file can wrap it.
constexpr size_t kDosLfanewOffset = 0x3C;
// Counted from the start of the COFF header, after the 4-byte signature.
constexpr size_t kCoffMachine = 0;
constexpr size_t kCoffNumberOfSections = 2;
constexpr size_t kCoffSizeOfOptionalHeader = 16;
constexpr size_t kCoffCharacteristics = 18;
// Counted from the start of the optional header. Several of these hold for PE32+ only, so parse
// checks the magic before it uses them.
constexpr size_t kOptMagic = 0;
constexpr size_t kOptAddressOfEntryPoint = 16;
constexpr size_t kOptImageBase = 24;
constexpr size_t kOptSectionAlignment = 32;
constexpr size_t kOptSizeOfImage = 56;
constexpr size_t kOptSizeOfHeaders = 60;
constexpr size_t kOptSubsystem = 68;
constexpr size_t kOptDllCharacteristics = 70;
constexpr size_t kOptNumberOfRvaAndSizes = 108;
constexpr size_t kOptDataDirectories = 112;
// Counted from the start of a section header, whose first 8 bytes are the name.
constexpr size_t kSecVirtualSize = 8;
constexpr size_t kSecVirtualAddress = 12;
constexpr size_t kSecSizeOfRawData = 16;
constexpr size_t kSecPointerToRawData = 20;
constexpr size_t kSecCharacteristics = 36;

// A virtual size of 0 means the raw size counts. NativeImage::place uses the same rule for
// protections, so the two must change together.
uint64_t mappedExtent(const PeSection& section) {
  return section.virtualSize != 0 ? section.virtualSize : section.sizeOfRawData;
}

}  // namespace

// The order of the checks decides the status: a foreign machine is reported before its optional
// header is looked at, and each size is checked before the bytes it covers are read.
PeParseResult PeImage::parse(std::span<const uint8_t> file) {
  const uint64_t size = file.size();
  const uint8_t* bytes = file.data();
  if (size < 2) return refuse(EFI_LOAD_ERROR, "file too short for an image header");
  if (bytes[0] == 'V' && bytes[1] == 'Z') {
    return refuse(EFI_UNSUPPORTED, "TE images are not supported");
  }
  if (bytes[0] != 'M' || bytes[1] != 'Z') return refuse(EFI_LOAD_ERROR, "no MZ signature");
  if (size < pe::kDosHeaderSize) return refuse(EFI_LOAD_ERROR, "truncated DOS header");

  // This offset comes straight from the file and can be up to 0xFFFFFFFF. In 64 bits the sum below
  // cannot wrap, and the one check covers both the signature and the COFF header.
  const uint64_t peOffset = readLe32(bytes + kDosLfanewOffset);
  const uint64_t coffOffset = peOffset + 4;
  if (coffOffset + pe::kCoffHeaderSize > size) {
    return refuse(EFI_LOAD_ERROR, "PE header offset beyond the end of the file");
  }
  if (std::memcmp(bytes + peOffset, "PE\0\0", 4) != 0) {
    return refuse(EFI_LOAD_ERROR, "no PE signature");
  }
  const uint8_t* coff = bytes + coffOffset;
  const uint16_t machine = readLe16(coff + kCoffMachine);
  const uint16_t numberOfSections = readLe16(coff + kCoffNumberOfSections);
  const uint16_t sizeOfOptionalHeader = readLe16(coff + kCoffSizeOfOptionalHeader);
  if (machine != pe::kMachineX64) {
    return refuse(EFI_UNSUPPORTED, "image is for " + machineName(machine) + ", not x64");
  }

  const uint64_t optOffset = coffOffset + pe::kCoffHeaderSize;
  // Two bytes are enough to read the magic; the full PE32+ size is demanded only once the magic is
  // known.
  if (sizeOfOptionalHeader < 2 || optOffset + sizeOfOptionalHeader > size) {
    return refuse(EFI_LOAD_ERROR, "truncated optional header");
  }
  const uint8_t* opt = bytes + optOffset;
  const uint16_t magic = readLe16(opt + kOptMagic);
  if (magic == pe::kMagicPe32) return refuse(EFI_UNSUPPORTED, "PE32 images are not supported");
  if (magic != pe::kMagicPe32Plus) return refuse(EFI_LOAD_ERROR, "unknown optional header magic");
  if (sizeOfOptionalHeader < pe::kPe32PlusFixedOptionalHeaderSize) {
    return refuse(EFI_LOAD_ERROR, "optional header too small for PE32+");
  }
  // The count is the file's own claim. With 16 directories the header must hold at least 112 + 16
  // * 8 = 240 bytes.
  const uint64_t directories = readLe32(opt + kOptNumberOfRvaAndSizes);
  if (pe::kPe32PlusFixedOptionalHeaderSize + directories * pe::kDataDirectoryEntrySize > sizeOfOptionalHeader) {
    return refuse(EFI_LOAD_ERROR, "data directories exceed the optional header");
  }

  PeImage image;
  image.machine_ = machine;
  image.subsystem_ = readLe16(opt + kOptSubsystem);
  image.sizeOfImage_ = readLe32(opt + kOptSizeOfImage);
  image.sizeOfHeaders_ = readLe32(opt + kOptSizeOfHeaders);
  image.entryPoint_ = readLe32(opt + kOptAddressOfEntryPoint);
  image.imageBase_ = readLe64(opt + kOptImageBase);
  image.sectionAlignment_ = readLe32(opt + kOptSectionAlignment);
  image.dllCharacteristics_ = readLe16(opt + kOptDllCharacteristics);
  image.fileCharacteristics_ = readLe16(coff + kCoffCharacteristics);
  // A file may declare too few directories to have a relocation entry; the two fields then keep
  // their initial values.
  if (directories > pe::kBaseRelocationDirectory) {
    const uint8_t* entry = opt + kOptDataDirectories + pe::kBaseRelocationDirectory * pe::kDataDirectoryEntrySize;
    image.relocationRva_ = readLe32(entry);
    image.relocationSize_ = readLe32(entry + 4);
  }

  if (image.subsystem_ != pe::kSubsystemEfiApplication && image.subsystem_ != pe::kSubsystemEfiBootServiceDriver &&
      image.subsystem_ != pe::kSubsystemEfiRuntimeDriver) {
    return refuse(EFI_UNSUPPORTED,
                  "subsystem " + std::to_string(image.subsystem_) + " is not an EFI application or driver");
  }

  if (numberOfSections > pe::kMaxSections) {
    return refuse(EFI_LOAD_ERROR, std::to_string(numberOfSections) + " sections, more than an image may have");
  }
  // A power of two shares no bit with the number below it: 0x1000 & 0xFFF is 0, but 0x1800 &
  // 0x17FF is 0x1000. The mask arithmetic in NativeImage depends on this.
  if (image.sectionAlignment_ == 0 || (image.sectionAlignment_ & (image.sectionAlignment_ - 1)) != 0) {
    return refuse(EFI_LOAD_ERROR, "SectionAlignment is not a power of two");
  }
  if (uint64_t{image.relocationRva_} + image.relocationSize_ > image.sizeOfImage_) {
    return refuse(EFI_LOAD_ERROR, "base relocation directory beyond SizeOfImage");
  }
  // The table follows the declared size of the optional header, not the last directory, so extra
  // bytes between them are skipped.
  const uint64_t sectionTableOffset = optOffset + sizeOfOptionalHeader;
  const uint64_t sectionTableEnd = sectionTableOffset + uint64_t{numberOfSections} * pe::kSectionHeaderSize;
  if (sectionTableEnd > size) return refuse(EFI_LOAD_ERROR, "truncated section table");
  // mapInto copies SizeOfHeaders bytes out of the file, so the value must not pass the file's end;
  // the next check keeps the same copy within the mapped image.
  if (image.sizeOfHeaders_ < sectionTableEnd || image.sizeOfHeaders_ > size) {
    return refuse(EFI_LOAD_ERROR, "SizeOfHeaders does not cover the headers within the file");
  }
  if (image.sizeOfImage_ < image.sizeOfHeaders_) {
    return refuse(EFI_LOAD_ERROR, "SizeOfImage smaller than the headers");
  }

  bool entryInSection = false;
  for (uint16_t index = 0; index < numberOfSections; ++index) {
    const uint8_t* header = bytes + sectionTableOffset + uint64_t{index} * pe::kSectionHeaderSize;
    PeSection section;
    // A name of the full 8 bytes has no terminating zero, so the scan stops at 8.
    size_t nameLength = 0;
    while (nameLength < 8 && header[nameLength] != 0) ++nameLength;
    section.name.assign(reinterpret_cast<const char*>(header), nameLength);
    section.virtualSize = readLe32(header + kSecVirtualSize);
    section.virtualAddress = readLe32(header + kSecVirtualAddress);
    section.sizeOfRawData = readLe32(header + kSecSizeOfRawData);
    section.pointerToRawData = readLe32(header + kSecPointerToRawData);
    section.characteristics = readLe32(header + kSecCharacteristics);
    // The file offset of a section without raw data is not checked, so it must not be used;
    // sectionContents returns early for such a section.
    if (section.sizeOfRawData != 0 && uint64_t{section.pointerToRawData} + section.sizeOfRawData > size) {
      return refuse(EFI_LOAD_ERROR, "section " + section.name + " lies beyond the end of the file");
    }
    const uint64_t extent = mappedExtent(section);
    if (uint64_t{section.virtualAddress} + extent > image.sizeOfImage_) {
      return refuse(EFI_LOAD_ERROR, "section " + section.name + " lies beyond SizeOfImage");
    }
    // Sections with no extent are exempt, as nothing is copied or protected for them.
    if (extent != 0 && section.virtualAddress < image.sizeOfHeaders_) {
      return refuse(EFI_LOAD_ERROR, "section " + section.name + " overlaps the headers");
    }
    // Either flag is enough, so a section marked only as code can also hold the entry point.
    const bool executable = (section.characteristics & (pe::kSectionExecute | pe::kSectionCode)) != 0;
    if (executable && image.entryPoint_ >= section.virtualAddress &&
        image.entryPoint_ < uint64_t{section.virtualAddress} + extent) {
      entryInSection = true;
    }
    image.sections_.push_back(std::move(section));
  }
  if (!entryInSection) return refuse(EFI_LOAD_ERROR, "entry point outside every executable section");
  // Sorted by address, each must end before the next begins.
  std::vector<const PeSection*> byAddress;
  for (const PeSection& section : image.sections_) {
    if (mappedExtent(section) != 0) byAddress.push_back(&section);
  }
  std::sort(byAddress.begin(), byAddress.end(),
            [](const PeSection* a, const PeSection* b) { return a->virtualAddress < b->virtualAddress; });
  // Comparing neighbours is enough once they are sorted. A section at 0x1000 with extent 0x1800
  // ends at 0x2800 and so collides with one at 0x2000; one that ends at 0x2000 exactly is
  // accepted.
  for (size_t index = 1; index < byAddress.size(); ++index) {
    const PeSection& before = *byAddress[index - 1];
    if (uint64_t{before.virtualAddress} + mappedExtent(before) > byAddress[index]->virtualAddress) {
      return refuse(EFI_LOAD_ERROR, "sections " + before.name + " and " + byAddress[index]->name + " overlap");
    }
  }

  // Copied only after every check has passed, so a refused file costs no copy and the caller's
  // buffer is not needed afterwards.
  image.file_.assign(file.begin(), file.end());
  PeParseResult result;
  result.status = EFI_SUCCESS;
  result.image = std::move(image);
  return result;
}

// Names may repeat in a file; the first in table order wins. The pointer refers to this image's
// own list, so it must not outlive the image.
const PeSection* PeImage::findSection(std::string_view name) const {
  for (const PeSection& section : sections_) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

// The section must come from this image, whose bounds parse has checked. Raw size 0x200 with
// virtual size 3 gives 3 bytes, leaving out the file padding; virtual size 0x3000 gives the 0x200
// bytes the file has.
std::span<const uint8_t> PeImage::sectionContents(const PeSection& section) const {
  uint32_t length = section.sizeOfRawData;
  if (section.virtualSize != 0) length = std::min(length, section.virtualSize);
  if (length == 0) return {};
  return std::span<const uint8_t>(file_).subspan(section.pointerToRawData, length);
}

// The memory must hold at least SizeOfImage bytes; parse has shown that headers and sections fit
// in that.
void PeImage::mapInto(std::span<uint8_t> memory) const {
  // Clearing first supplies the zeros for gaps between sections and for the part of a section
  // beyond its raw data.
  std::fill(memory.begin(), memory.end(), uint8_t{0});
  std::copy_n(file_.begin(), sizeOfHeaders_, memory.begin());
  for (const PeSection& section : sections_) {
    std::span<const uint8_t> contents = sectionContents(section);
    std::copy(contents.begin(), contents.end(), memory.begin() + section.virtualAddress);
  }
}

// On an error some targets are already patched, so the caller must discard the memory rather than
// try again on it.
EFI_STATUS PeImage::relocate(std::span<uint8_t> memory, uint64_t loadAddress, std::string& error) const {
  // Unsigned wrap-around makes a lower load address work too: with base 0x10000000 loaded at
  // 0x5000000, the pointer 0x10001000 becomes 0x5001000.
  const uint64_t delta = loadAddress - imageBase_;
  const uint64_t size = memory.size();
  uint64_t at = relocationRva_;
  const uint64_t end = uint64_t{relocationRva_} + relocationSize_;
  if (end > size) {
    error = "base relocation directory beyond the image";
    return EFI_LOAD_ERROR;
  }
  uint8_t* bytes = memory.data();
  // Fewer than 8 bytes left cannot hold a block header and are ignored.
  while (at + 8 <= end) {
    const uint64_t page = readLe32(bytes + at);
    const uint64_t blockSize = readLe32(bytes + at + 4);
    // A size below 8 would make the entry count wrap, and a size of 0 would keep the loop on the
    // same block for good.
    if (blockSize < 8 || blockSize > end - at) {
      error = "base relocation block size out of range";
      return EFI_LOAD_ERROR;
    }
    const uint64_t entries = (blockSize - 8) / 2;
    for (uint64_t index = 0; index < entries; ++index) {
      const uint16_t entry = readLe16(bytes + at + 8 + index * 2);
      const uint8_t type = entry >> 12;
      // The top 4 bits are the type and the lower 12 the offset in the page: entry 0xA123 in page
      // 0x2000 is type 10 at target 0x2123.
      const uint64_t target = page + (entry & 0x0FFF);
      const auto fits = [&](uint64_t width) { return target + width <= size; };
      // Inside this switch, continue means the entry is done, while break falls out to the error
      // for a target outside the image. A new case must keep to that.
      switch (type) {
        case pe::kRelocAbsolute: continue;
        case pe::kRelocDir64:
          if (!fits(8)) break;
          writeLe64(bytes + target, readLe64(bytes + target) + delta);
          continue;
        case pe::kRelocHighLow:
          if (!fits(4)) break;
          writeLe32(bytes + target, static_cast<uint32_t>(readLe32(bytes + target) + delta));
          continue;
        case pe::kRelocHigh:
          if (!fits(2)) break;
          writeLe16(bytes + target, static_cast<uint16_t>(readLe16(bytes + target) + (delta >> 16)));
          continue;
        case pe::kRelocLow:
          if (!fits(2)) break;
          writeLe16(bytes + target, static_cast<uint16_t>(readLe16(bytes + target) + delta));
          continue;
        case pe::kRelocHighAdj: {
          // The low half of the 32-bit value is the next slot of the block.
          if (!fits(2) || index + 1 >= entries) break;
          // The increment consumes the extra slot, so the loop does not read it as an entry of its
          // own.
          const uint16_t low = readLe16(bytes + at + 8 + ++index * 2);
          const uint32_t value =
              (uint32_t{readLe16(bytes + target)} << 16) + low + static_cast<uint32_t>(delta) + 0x8000;
          writeLe16(bytes + target, static_cast<uint16_t>(value >> 16));
          continue;
        }
        // One unknown type fails the whole image, since skipping it would leave an address
        // unadjusted.
        default: error = "base relocation of unsupported type " + std::to_string(type); return EFI_LOAD_ERROR;
      }
      error = "base relocation at " + std::to_string(target) + " points outside the image";
      return EFI_LOAD_ERROR;
    }
    at += blockSize;
  }
  return EFI_SUCCESS;
}

// parse lets only three subsystems through, so the default here stands for an application.
// dataType must keep the same pairing.
EFI_MEMORY_TYPE PeImage::codeType() const {
  switch (subsystem_) {
    case pe::kSubsystemEfiBootServiceDriver: return EfiBootServicesCode;
    case pe::kSubsystemEfiRuntimeDriver: return EfiRuntimeServicesCode;
    default: return EfiLoaderCode;
  }
}

EFI_MEMORY_TYPE PeImage::dataType() const {
  switch (subsystem_) {
    case pe::kSubsystemEfiBootServiceDriver: return EfiBootServicesData;
    case pe::kSubsystemEfiRuntimeDriver: return EfiRuntimeServicesData;
    default: return EfiLoaderData;
  }
}

std::string machineName(uint16_t machine) {
  switch (machine) {
    case pe::kMachineX64: return "x64";
    case pe::kMachineI386: return "IA32";
    case pe::kMachineAArch64: return "AArch64";
    case pe::kMachineArmThumb: return "ARM";
    case pe::kMachineIa64: return "Itanium";
    case pe::kMachineEbc: return "EBC";
    case pe::kMachineRiscV64: return "RISC-V 64";
    default: {
      char text[8];
      // Four hex digits with the prefix and the terminator take 7 of the 8 bytes.
      std::snprintf(text, sizeof text, "0x%04X", machine);
      return text;
    }
  }
}

}  // namespace qx::host
