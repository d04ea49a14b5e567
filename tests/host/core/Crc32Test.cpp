/*
 * Checks the one-shot CRC-32 against fixed text and checksum pairs, the empty text included, and
 * that a checksum can be continued.
 */
#include "host/core/Crc32.h"

#include <string_view>

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(Crc32, MatchesPublishedCheckValues) {
  struct Case {
    std::string_view text;
    uint32_t crc;
  };
  const Case cases[] = {
      {"", 0x00000000u},
      {"a", 0xE8B7BE43u},
      {"123456789", 0xCBF43926u},
      {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
  };
  for (const Case& c : cases) EXPECT_EQ(crc32(c.text.data(), c.text.size()), c.crc) << c.text;
}

TEST(Crc32, UpdateContinuesAChecksum) {
  const std::string_view text = "123456789";
  // A finished checksum is the seed here, so crc32Update must accept what crc32 returns.
  const uint32_t head = crc32(text.data(), 4);
  EXPECT_EQ(crc32Update(head, text.data() + 4, text.size() - 4), 0xCBF43926u);
}

}  // namespace
}  // namespace qx::host
