/*
 * Builds small PE files in memory with PeBuilder and hands them to PeImage::parse, so the writer
 * and the parser check each other. The parser's verdict, the alignment of the file and image sizes
 * and the JSON carried in a section show whether the builder wrote what was asked.
 */
#include "host/images/PeBuilder.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(PeBuilderTest, WritesAnX64ApplicationWithItsBehaviourSection) {
  const nlohmann::json behaviour = {{"kind", "return"}, {"status", "EFI_LOAD_ERROR"}};
  std::vector<uint8_t> file = PeBuilder().behaviour(behaviour).build();
  PeParseResult result = PeImage::parse(file);
  ASSERT_EQ(result.status, EFI_SUCCESS) << result.error;
  EXPECT_EQ(result.image->subsystem(), pe::kSubsystemEfiApplication);
  EXPECT_EQ(file.size() % PeBuilder::kFileAlignment, 0u);
  EXPECT_EQ(result.image->sizeOfImage() % PeBuilder::kSectionAlignment, 0u);
  const PeSection* section = result.image->findSection(".qxbeh");
  ASSERT_NE(section, nullptr);
  std::span<const uint8_t> contents = result.image->sectionContents(*section);
  // Parsed values are compared, so key order and spacing in the stored text don't matter.
  EXPECT_EQ(nlohmann::json::parse(contents.begin(), contents.end()), behaviour);
}

TEST(PeBuilderTest, WritesTheFormatMachineAndSubsystemAsked) {
  struct Case {
    PeBuilder builder;
    EFI_STATUS status;
  };
  // The last two rows each change a single default, so the 32-bit format alone, or a foreign
  // machine alone, must be enough for a refusal.
  Case cases[] = {
      {PeBuilder().subsystem(pe::kSubsystemEfiRuntimeDriver), EFI_SUCCESS},
      {PeBuilder().format(PeBuilder::Format::Pe32).machine(pe::kMachineI386), EFI_UNSUPPORTED},
      {PeBuilder().format(PeBuilder::Format::Pe32), EFI_UNSUPPORTED},
      {PeBuilder().machine(pe::kMachineAArch64), EFI_UNSUPPORTED},
  };
  for (Case& c : cases) {
    PeParseResult result = PeImage::parse(c.builder.build());
    EXPECT_EQ(result.status, c.status) << result.error;
  }
  EXPECT_EQ(PeImage::parse(PeBuilder().subsystem(pe::kSubsystemEfiRuntimeDriver).build()).image->codeType(),
            EfiRuntimeServicesCode);
}

}  // namespace
}  // namespace qx::host
