/*
 * Exercises the random number generator through the two calls of the UEFI RNG protocol, getInfo
 * for the algorithm list and getRng for bytes. Built with an empty optional it draws from the
 * host. Built with a number it yields a repeatable stream that belongs to that object.
 */
#include "host/platform/RandomNumberGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace qx::host {
namespace {

constexpr EFI_GUID kOtherAlgorithm = {0xA7AF67CB, 0x603B, 0x4D42, {0xBA, 0x21, 0x70, 0xBF, 0xB6, 0x29, 0x3F, 0x96}};

TEST(RandomNumberGenerator, OffersTheRawAlgorithmAsItsOnlyOne) {
  RandomNumberGenerator rng(std::nullopt);
  // A size of zero makes the first call report the bytes needed; the second call passes that size
  // back unchanged.
  UINTN size = 0;
  EXPECT_EQ(rng.getInfo(nullptr, nullptr), EFI_INVALID_PARAMETER);
  ASSERT_EQ(rng.getInfo(&size, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, sizeof(EFI_RNG_ALGORITHM));
  EFI_RNG_ALGORITHM list{};
  ASSERT_EQ(rng.getInfo(&size, &list), EFI_SUCCESS);
  EXPECT_TRUE(list == gEfiRngAlgorithmRaw);

  UINT8 byte = 0;
  EFI_RNG_ALGORITHM other = kOtherAlgorithm;
  EXPECT_EQ(rng.getRng(&other, 1, &byte), EFI_UNSUPPORTED);
  // A zero length or a null buffer is refused, while the null algorithm beside it is acceptable
  // and selects the default.
  EXPECT_EQ(rng.getRng(nullptr, 0, &byte), EFI_INVALID_PARAMETER);
  EXPECT_EQ(rng.getRng(nullptr, 1, nullptr), EFI_INVALID_PARAMETER);
}

// The host's source differs from call to call; a seed gives the same
// stream every time, whatever the lengths asked for.
TEST(RandomNumberGenerator, HostBytesDifferASeedRepeatsItsStream) {
  RandomNumberGenerator host(std::nullopt);
  std::vector<UINT8> first(64), second(64);
  ASSERT_EQ(host.getRng(nullptr, first.size(), first.data()), EFI_SUCCESS);
  EFI_RNG_ALGORITHM raw = gEfiRngAlgorithmRaw;
  ASSERT_EQ(host.getRng(&raw, second.size(), second.data()), EFI_SUCCESS);
  EXPECT_NE(first, second);

  // One generator takes 24 bytes at once, its twin 16 and then 8, so they match only if the second
  // call resumes exactly where the first stopped.
  RandomNumberGenerator a(42), b(42), c(43);
  std::vector<UINT8> fromA(24), fromB(24), fromC(24);
  ASSERT_EQ(a.getRng(nullptr, fromA.size(), fromA.data()), EFI_SUCCESS);
  ASSERT_EQ(b.getRng(nullptr, 16, fromB.data()), EFI_SUCCESS);
  ASSERT_EQ(b.getRng(nullptr, 8, fromB.data() + 16), EFI_SUCCESS);
  ASSERT_EQ(c.getRng(nullptr, fromC.size(), fromC.data()), EFI_SUCCESS);
  EXPECT_EQ(fromA, fromB);
  EXPECT_NE(fromA, fromC);
}

}  // namespace
}  // namespace qx::host
