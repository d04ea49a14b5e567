/*
 * Assembles a PE file in memory from the values the setters collected. build first plans where
 * each section goes in the file and in memory, then writes the headers and contents into a
 * zero-filled buffer, so fields and padding it does not write read as zero. The setters return the
 * builder for chaining, and build changes nothing, so it can be called repeatedly.
 * sectionTableOffset depends on the chosen format and gives both the header size and the place of
 * the section table.
 */
#include "host/images/PeBuilder.h"

#include <cstring>

#include "host/common/LittleEndian.h"

namespace qx::host {

namespace {

constexpr uint32_t kDataDirectories = 16;
constexpr uint64_t kPreferredBase = 0x10000000;
constexpr uint16_t kImageFileExecutable = 0x0002;
constexpr uint16_t kImageFileLargeAddressAware = 0x0020;
constexpr uint16_t kImageFile32BitMachine = 0x0100;

// Divides rather than masks, so any nonzero alignment works. 0 stays 0 and 0x201 with 0x200
// becomes 0x400.
size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Borrows its name and data pointers from the builder's members, so a plan is valid only while
// those stay unchanged. The last three fields are filled in by the layout loop of build.
struct SectionPlan {
  const char* name;
  const uint8_t* data;
  size_t size;
  uint32_t characteristics;
  size_t virtualAddress = 0;
  size_t rawOffset = 0;
  size_t rawSize = 0;
};

}  // namespace

std::vector<uint8_t> PeBuilder::returnZeroCode() { return {0x31, 0xC0, 0xC3}; }

PeBuilder& PeBuilder::machine(uint16_t machine) {
  machine_ = machine;
  return *this;
}

PeBuilder& PeBuilder::subsystem(uint16_t subsystem) {
  subsystem_ = subsystem;
  return *this;
}

PeBuilder& PeBuilder::format(Format format) {
  format_ = format;
  return *this;
}

// The entry point is the first byte of this code. With empty code no section contains the entry
// point, and PeImage::parse refuses the file.
PeBuilder& PeBuilder::code(std::vector<uint8_t> code) {
  code_ = std::move(code);
  return *this;
}

// Shares its storage with behaviourText, so whichever of the two is called last decides the
// section's contents.
PeBuilder& PeBuilder::behaviour(const nlohmann::json& behaviour) {
  behaviour_ = behaviour.dump();
  return *this;
}

PeBuilder& PeBuilder::behaviourText(std::string text) {
  behaviour_ = std::move(text);
  return *this;
}

// For PE32+ the optional header is 112 + 16 * 8 = 240 bytes from 0x58, so the table starts at
// 0x148; for PE32 it is 224 bytes and the table starts at 0x138.
size_t PeBuilder::sectionTableOffset() const {
  const size_t fixed =
      format_ == Format::Pe32Plus ? pe::kPe32PlusFixedOptionalHeaderSize : pe::kPe32FixedOptionalHeaderSize;
  return kOptionalHeaderOffset + fixed + kDataDirectories * pe::kDataDirectoryEntrySize;
}

std::vector<uint8_t> PeBuilder::build() const {
  std::vector<SectionPlan> sections;
  // The code section must stay first: the header fields below take sections[0] as the text and
  // sections[1] as the data.
  sections.push_back({".text", code_.data(), code_.size(), pe::kSectionCode | pe::kSectionExecute | pe::kSectionRead});
  if (behaviour_) {
    sections.push_back({".qxbeh", reinterpret_cast<const uint8_t*>(behaviour_->data()), behaviour_->size(),
                        pe::kSectionInitializedData | pe::kSectionRead});
  }

  const size_t optionalHeaderSize = sectionTableOffset() - kOptionalHeaderOffset;
  const size_t headersSize = alignUp(sectionTableOffset() + sections.size() * pe::kSectionHeaderSize, kFileAlignment);
  size_t rawOffset = headersSize;
  size_t virtualAddress = alignUp(headersSize, kSectionAlignment);
  // File offsets and addresses advance separately. Three bytes of code take file bytes 0x200 to
  // 0x3FF and address 0x1000; a second section then starts at file offset 0x400 and address
  // 0x2000.
  for (SectionPlan& section : sections) {
    section.virtualAddress = virtualAddress;
    section.rawOffset = rawOffset;
    section.rawSize = alignUp(section.size, kFileAlignment);
    rawOffset += section.rawSize;
    // An empty section still uses up one alignment step, so no two sections get the same address.
    virtualAddress += alignUp(section.size == 0 ? 1 : section.size, kSectionAlignment);
  }
  const size_t sizeOfImage = virtualAddress;

  std::vector<uint8_t> file(rawOffset, 0);
  uint8_t* p = file.data();
  p[0] = 'M';
  p[1] = 'Z';
  writeLe32(p + 0x3C, kPeHeaderOffset);
  std::memcpy(p + kPeHeaderOffset, "PE\0\0", 4);

  uint8_t* coff = p + kCoffHeaderOffset;
  writeLe16(coff + 0, machine_);
  writeLe16(coff + 2, static_cast<uint16_t>(sections.size()));
  writeLe16(coff + 16, static_cast<uint16_t>(optionalHeaderSize));
  // The relocations-stripped flag stays clear and the relocation directory is zero, so a loader
  // may place the file anywhere; the code must therefore not depend on its address.
  writeLe16(coff + 18, format_ == Format::Pe32Plus ? kImageFileExecutable | kImageFileLargeAddressAware
                                                   : kImageFileExecutable | kImageFile32BitMachine);

  uint8_t* opt = p + kOptionalHeaderOffset;
  const SectionPlan& text = sections[0];
  const size_t dataSize = sections.size() > 1 ? sections[1].rawSize : 0;
  writeLe16(opt + 0, format_ == Format::Pe32Plus ? pe::kMagicPe32Plus : pe::kMagicPe32);
  opt[2] = 14;  // linker version, informational only
  writeLe32(opt + 4, static_cast<uint32_t>(text.rawSize));
  writeLe32(opt + 8, static_cast<uint32_t>(dataSize));
  writeLe32(opt + 16, static_cast<uint32_t>(text.virtualAddress));
  writeLe32(opt + 20, static_cast<uint32_t>(text.virtualAddress));
  // PE32 has an extra 4-byte field here and a 4-byte ImageBase where PE32+ has 8 bytes, so from
  // offset 32 the two formats line up again.
  if (format_ == Format::Pe32Plus) {
    writeLe64(opt + 24, kPreferredBase);
  } else {
    writeLe32(opt + 24, static_cast<uint32_t>(text.virtualAddress));  // BaseOfData
    writeLe32(opt + 28, static_cast<uint32_t>(kPreferredBase));
  }
  writeLe32(opt + 32, kSectionAlignment);
  writeLe32(opt + 36, kFileAlignment);
  writeLe32(opt + 56, static_cast<uint32_t>(sizeOfImage));
  writeLe32(opt + 60, static_cast<uint32_t>(headersSize));
  writeLe16(opt + 68, subsystem_);
  // The stack and heap sizes are 8 bytes wide in PE32+ and 4 in PE32, which moves the directory
  // count from offset 92 to 108.
  if (format_ == Format::Pe32Plus) {
    writeLe64(opt + 72, 0x100000);
    writeLe64(opt + 80, 0x1000);
    writeLe64(opt + 88, 0x100000);
    writeLe64(opt + 96, 0x1000);
    writeLe32(opt + 108, kDataDirectories);
  } else {
    writeLe32(opt + 72, 0x100000);
    writeLe32(opt + 76, 0x1000);
    writeLe32(opt + 80, 0x100000);
    writeLe32(opt + 84, 0x1000);
    writeLe32(opt + 92, kDataDirectories);
  }

  uint8_t* header = p + sectionTableOffset();
  for (const SectionPlan& section : sections) {
    // The name field is 8 bytes and is padded by the buffer's zeros; a longer name would run into
    // the size field.
    std::memcpy(header, section.name, std::strlen(section.name));
    // The unpadded size is stored, so PeImage::sectionContents returns the contents without the
    // file padding.
    writeLe32(header + 8, static_cast<uint32_t>(section.size));
    writeLe32(header + 12, static_cast<uint32_t>(section.virtualAddress));
    writeLe32(header + 16, static_cast<uint32_t>(section.rawSize));
    writeLe32(header + 20, static_cast<uint32_t>(section.rawOffset));
    writeLe32(header + 36, section.characteristics);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (section.size != 0) std::memcpy(p + section.rawOffset, section.data, section.size);
    header += pe::kSectionHeaderSize;
  }
  return file;
}

}  // namespace qx::host
