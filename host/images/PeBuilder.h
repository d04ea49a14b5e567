#pragma once
// Writes small, valid PE32+ image files: an x64 EFI application by default,
// with one .text section whose code returns EFI_SUCCESS, and optionally a
// .qxbeh section holding what the image does when started (docs/images.md).
// Tests also use it for PE32 and foreign-machine images.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/images/PeImage.h"

namespace qx::host {

class PeBuilder {
 public:
  // Fixed places in the files this builder writes, for tests that damage them.
  static constexpr size_t kPeHeaderOffset = 0x40;
  static constexpr size_t kCoffHeaderOffset = kPeHeaderOffset + 4;
  static constexpr size_t kOptionalHeaderOffset = kCoffHeaderOffset + pe::kCoffHeaderSize;
  static constexpr size_t kFileAlignment = 0x200;
  static constexpr size_t kSectionAlignment = 0x1000;

  enum class Format { Pe32Plus, Pe32 };

  PeBuilder& machine(uint16_t machine);
  PeBuilder& subsystem(uint16_t subsystem);
  PeBuilder& format(Format format);
  PeBuilder& code(std::vector<uint8_t> code);
  // The image's behaviour, stored as compact JSON in a .qxbeh section.
  PeBuilder& behaviour(const nlohmann::json& behaviour);
  // Raw .qxbeh contents, for tests of malformed behaviour sections.
  PeBuilder& behaviourText(std::string text);

  std::vector<uint8_t> build() const;

  // Offset of the section table in the files build() writes.
  size_t sectionTableOffset() const;

 private:
  uint16_t machine_ = pe::kMachineX64;
  uint16_t subsystem_ = pe::kSubsystemEfiApplication;
  Format format_ = Format::Pe32Plus;
  // xor eax, eax; ret. Made by a function: GCC 12 misreads an inline
  // initializer list here as uninitialized.
  static std::vector<uint8_t> returnZeroCode();
  std::vector<uint8_t> code_ = returnZeroCode();
  std::optional<std::string> behaviour_;
};

}  // namespace qx::host
