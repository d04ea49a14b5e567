#include "host/core/FlashWindow.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/common/SanitizedBuild.h"

namespace qx::host {
namespace {

// A boot loader's ROM probe reads the pointer in the flash's last dword.
TEST(FlashWindow, TheTopOfFourGibReadsAsFlashWithoutAnyHeader) {
  if (kAddressSanitizedBuild && !mapFlashWindow()) {
    GTEST_SKIP() << "NOT TESTED: the address sanitizer keeps the range below 4 GiB for itself";
  }
  ASSERT_TRUE(mapFlashWindow()) << "the 16 MiB below 4 GiB are taken in this process";
  EXPECT_TRUE(mapFlashWindow()) << "mapping it again must find it in place";
  uint32_t lastDword = 1;
  std::memcpy(&lastDword, reinterpret_cast<const void*>(kFlashWindowBase + kFlashWindowBytes - 4), sizeof lastDword);
  EXPECT_EQ(lastDword, 0u);
}

}  // namespace
}  // namespace qx::host
