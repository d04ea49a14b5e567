#include "host/core/FlashWindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace qx::host {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// A boot loader's ROM probe reads the pointer in the flash's last dword.
TEST(FlashWindow, TheTopOfFourGibReadsAsFlashWithoutAnyHeader) {
  if (kAddressSanitizer && !mapFlashWindow()) {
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
