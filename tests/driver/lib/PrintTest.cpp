/*
 * Checks FormatString, which formats into 16-bit characters. The format helpers run it on a buffer
 * of a chosen size and return the text, and cFormat gives the C library's answer to the same
 * directive. One test compares the two; the others spell out by hand where the routine goes its
 * own way, how it cuts output and how far it reads an argument.
 */
#include "driver/lib/Print.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The size is in bytes, as FormatString takes it: 10 gives 10 / 2 + 1 = 6 elements, of which the
// routine may use 5. The '#' filling keeps unwritten elements from passing for a terminator.
template <typename... Arguments>
std::u16string format(size_t bufferBytes, const CHAR16* text, Arguments... arguments) {
  std::vector<CHAR16> buffer(bufferBytes / 2 + 1, u'#');
  UINTN count = FormatString(buffer.data(), bufferBytes, text, arguments...);
  std::u16string result(buffer.data());
  // The returned count leaves out the NUL and, for cut output, is the length actually written.
  EXPECT_EQ(count, result.size());
  return result;
}

// For tests that are not about cutting: 512 bytes hold 255 characters and the NUL. A number as
// first argument selects the overload above instead.
template <typename... Arguments>
std::u16string format(const CHAR16* text, Arguments... arguments) {
  return format(512, text, arguments...);
}

// Widens the C library's output one byte to one character, which is right for plain ASCII.
// Expected texts must stay below 256 characters, or snprintf cuts them.
template <typename... Arguments>
std::u16string cFormat(const char* text, Arguments... arguments) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, text, arguments...);
  return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer));
}

// Where the directives mean the same as the C library's, both must agree
// (our %x is C's %X: upper-case digits, no prefix).
TEST(PrintTest, NumbersAndStringsAgreeWithTheCLibrary) {
  struct Case {
    std::u16string ours;
    std::u16string theirs;
  };
  // The smallest values are here because they have no positive counterpart in their own type, so
  // simply negating them would overflow. In the row with %04d and -5 the sign counts towards the
  // width, giving -005.
  const Case cases[] = {
      {format(u"%d", 0), cFormat("%d", 0)},
      {format(u"%d", -42), cFormat("%d", -42)},
      {format(u"%d", INT_MIN), cFormat("%d", INT_MIN)},
      {format(u"%d", INT_MAX), cFormat("%d", INT_MAX)},
      {format(u"%02d", 5), cFormat("%02d", 5)},
      {format(u"%02d", 123), cFormat("%02d", 123)},
      {format(u"%04d", -5), cFormat("%04d", -5)},
      {format(u"%5d", -42), cFormat("%5d", -42)},
      {format(u"%ld", static_cast<INT64>(INT64_MIN)), cFormat("%lld", static_cast<long long>(INT64_MIN))},
      {format(u"%ld", static_cast<INT64>(1234567890123LL)), cFormat("%lld", 1234567890123LL)},
      {format(u"%x", 0xDEADBEEFu), cFormat("%X", 0xDEADBEEFu)},
      {format(u"%x", 0u), cFormat("%X", 0u)},
      {format(u"%02x", 0xAu), cFormat("%02X", 0xAu)},
      {format(u"%04x", 0x12345u), cFormat("%04X", 0x12345u)},
      {format(u"%08x", 0x1Au), cFormat("%08X", 0x1Au)},
      {format(u"%8x", 0x1Au), cFormat("%8X", 0x1Au)},
      {format(u"%lx", static_cast<UINT64>(UINT64_MAX)), cFormat("%llX", 0xFFFFFFFFFFFFFFFFull)},
      {format(u"%016lx", static_cast<UINT64>(0xABCDull)), cFormat("%016llX", 0xABCDull)},
      {format(u"%04X", 0xAu), cFormat("%04X", 0xAu)},
      {format(u"%X", 0xBEEFu), cFormat("%X", 0xBEEFu)},
      {format(u"%s|%a", u"wide", "narrow"), cFormat("%s|%s", "wide", "narrow")},
      {format(u"%6s|%3a", u"ab", "abcd"), cFormat("%6s|%3s", "ab", "abcd")},
      {format(u"%c%3c", 'Q', 'z'), cFormat("%c%3c", 'Q', 'z')},
      {format(u"100%% of %d", 7), cFormat("100%% of %d", 7)},
      {format(u"Boot Block Version: %02d.%02d", 1, 7), cFormat("Boot Block Version: %02d.%02d", 1, 7)},
  };
  for (const Case& c : cases) EXPECT_EQ(c.ours, c.theirs);
}

TEST(PrintTest, TheSystemsOwnDirectivesAndLineEnds) {
  const EFI_GUID guid = {0x6D33944A, 0xEC75, 0x4855, {0xA5, 0x4D, 0x80, 0x9C, 0x75, 0x24, 0x1F, 0x6C}};
  EXPECT_EQ(format(u"%g", &guid), u"6D33944A-EC75-4855-A54D-809C75241F6C");
  EXPECT_EQ(format(u"[%g]", static_cast<const EFI_GUID*>(nullptr)), u"[<null guid>]");
  EXPECT_EQ(format(u"%s/%a", static_cast<const CHAR16*>(nullptr), static_cast<const CHAR8*>(nullptr)),
            u"<null string>/<null string>");
  EXPECT_EQ(format(u"%X", 0xAu), u"A") << "no width, nothing to pad";
  EXPECT_EQ(format(u"%4X", 0xAu), u"000A") << "%X pads with zeros even without the 0 flag";
  EXPECT_EQ(format(u"%a", "\xC4"), u"\u00C4") << "ASCII bytes widen without sign extension";
  // A lone line feed in the format gains a carriage return, while one that already has it is not
  // given a second.
  EXPECT_EQ(format(u"one\ntwo\r\nthree\n"), u"one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(format(u"%s", u"a\nb"), u"a\nb") << "arguments are written as they are";
  EXPECT_EQ(format(u"%q %5 %l%"), u"%q %5 %l%") << "what is no directive stands as written";
  EXPECT_EQ(format(u"%lq%d", 3), u"%lq3") << "and takes no argument";
  EXPECT_EQ(format(nullptr), u"");
}

TEST(PrintTest, OutputIsCutToTheBufferAndAlwaysTerminated) {
  EXPECT_EQ(format(10, u"%s", u"abcdefgh"), u"abcd") << "10 bytes: four characters and the NUL";
  EXPECT_EQ(format(11, u"%s", u"abcdefgh"), u"abcd") << "an odd last byte is not used";
  // Two bytes hold the NUL and nothing else.
  EXPECT_EQ(format(2, u"%d", 12345), u"");
  // Room for 8 / 2 - 1 = 3 characters, so the cut falls within the leading zeros of 00001234.
  EXPECT_EQ(format(8, u"%08x", 0x1234u), u"000");
  // The line feed becomes two characters, and only the first of them still fits.
  EXPECT_EQ(format(8, u"ab\ncd"), u"ab\r");
  // The padding comes before the digit and fills all seven places, so the 1 is never reached.
  EXPECT_EQ(format(16, u"%99999999999999999999d", 1), u"       ") << "a huge width is cut like any output";

  CHAR16 untouched[2] = {u'#', u'#'};
  // One byte cannot hold even the 16-bit NUL, so nothing may be written.
  EXPECT_EQ(FormatString(untouched, 1, u"x"), 0u);
  EXPECT_EQ(untouched[0], u'#');
  EXPECT_EQ(FormatString(nullptr, 64, u"x"), 0u);
}

TEST(PrintTest, StringArgumentsAreNeverReadPastTheLimit) {
  // No terminator at all: the routine stops after MaxPrintStringLength.
  std::vector<CHAR16> endless(MaxPrintStringLength, u'a');
  std::vector<CHAR8> endlessAscii(MaxPrintStringLength, 'b');
  EXPECT_EQ(format(16, u"%s", endless.data()), u"aaaaaaa");
  EXPECT_EQ(format(16, u"%a", endlessAscii.data()), u"bbbbbbb");
  // Larger than the limit on purpose: the argument limit must end the output here, not the buffer.
  std::vector<CHAR16> big((MaxPrintStringLength + 8) * 2, u'#');
  EXPECT_EQ(FormatString(big.data(), big.size() * 2, u"%s", endless.data()), MaxPrintStringLength);
}

}  // namespace
