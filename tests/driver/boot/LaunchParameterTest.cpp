/*
 * Checks that SetLaunchParameter replaces an image's load options with a longer buffer for two
 * specific 16-bit codes, and leaves other options untouched.
 */
#include "driver/boot/LaunchParameter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/firmware/FirmwareContext.h"

namespace {

struct LaunchCase {
  std::vector<uint8_t> options;
  bool extended;
};

TEST(LaunchParameterTest, ExtendsOnlyTheTwoLaunchCodesBySmmHandoffData) {
  // Each byte differs from its neighbours, so a shifted or partial copy would fail the comparison.
  for (UINTN i = 0; i < SmmHandoffDataSize; ++i) gSmmHandoffData[i] = static_cast<UINT8>(0xA0 + i);
  const LaunchCase cases[] = {
      {{0x11, 0x0F}, true},         // 0x0F11
      {{0xF0, 0x00}, true},         // 0x00F0
      {{0x10, 0x0F}, false},        // 0x0F10
      {{0xF9, 0x00}, false},        // 0x00F9
      {{0x11, 0x0F, 0x00}, false},  // not exactly two bytes
      {{0x11}, false},
  };
  for (const LaunchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "options of " << c.options.size() << " bytes, first " << int(c.options[0]));
    // A copy, because LoadOptions needs a writable buffer while the case stays intact for the
    // comparison below.
    std::vector<uint8_t> options = c.options;
    EFI_LOADED_IMAGE_PROTOCOL image{};
    image.LoadOptions = options.data();
    image.LoadOptionsSize = static_cast<UINT32>(options.size());
    SetLaunchParameter(&image);
    if (!c.extended) {
      // Compares the pointer, not the bytes: the options must not even be moved to another buffer.
      EXPECT_EQ(image.LoadOptions, options.data());
      EXPECT_EQ(image.LoadOptionsSize, options.size());
      continue;
    }
    // The two code bytes stay in front and 32 bytes of hand-off data follow at offset 2.
    ASSERT_EQ(image.LoadOptionsSize, 34u);
    const uint8_t* passed = static_cast<const uint8_t*>(image.LoadOptions);
    EXPECT_EQ(passed, gLaunchParameterBuffer);
    EXPECT_EQ(std::memcmp(passed, c.options.data(), 2), 0);
    EXPECT_EQ(std::memcmp(passed + 2, gSmmHandoffData, SmmHandoffDataSize), 0);
  }
}

TEST(LaunchParameterTest, LeavesMissingLoadOptionsAlone) {
  EFI_LOADED_IMAGE_PROTOCOL image{};
  // The size claims two bytes but the pointer is null, so the code must not be read.
  image.LoadOptionsSize = 2;
  SetLaunchParameter(&image);
  EXPECT_EQ(image.LoadOptions, nullptr);
  EXPECT_EQ(image.LoadOptionsSize, 2u);
  SetLaunchParameter(nullptr);
}

}  // namespace
