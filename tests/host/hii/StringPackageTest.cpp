/*
 * Checks the parser for a single string package, from raw bytes to a table of ids and texts.
 * Well-formed packages are parsed and then queried through textOf, while broken ones must be
 * refused with the output left empty. Ids are not stored in the bytes: they follow from the order
 * of the blocks, so one misread block would shift the ids after it. Several tests therefore check
 * an id that comes after the block of interest.
 */
#include "host/hii/StringPackage.h"

#include <gtest/gtest.h>

#include <functional>

#include "host/hii/HiiPackageBuilder.h"

namespace {

using qx::host::hii::parseStringPackage;
using qx::host::hii::patch32;
using qx::host::hii::StringPackage;
using qx::host::hii::StringPackageBuilder;

// Keeps two kinds of failure apart: an id with no entry, such as a skipped one, and an entry whose
// text cannot be decoded. The markers contain angle brackets, which none of the test strings do.
std::u16string textOf(const StringPackage& package, uint16_t id) {
  if (package.find(id) == nullptr) return u"<absent>";
  return package.text(id).value_or(u"<undecodable>");
}

TEST(StringPackageTest, EveryBlockKindAssignsIdsInOrder) {
  // The ids in the margin are traced by hand. The skip of 2 uses up ids 2 and 3, the block with a
  // count of 2 takes 5 and 6, and the skip of 0x100 moves on from 10 by 256 to 266. The font
  // block's length of 7 covers the whole block, 4 header bytes and 3 of data, and leaves the id
  // counter alone.
  std::vector<uint8_t> bytes = StringPackageBuilder("fr-FR")
                                   .ucs2(u"Français")                              // 1
                                   .skip1(2)                                       // 2, 3
                                   .raw({0x15, 0x07, 'A', 0, 0, 0})                // 4, with a font
                                   .raw({0x16, 2, 0, 'B', 0, 0, 0, 'C', 0, 0, 0})  // 5, 6
                                   .raw({0x31, 0x40, 7, 0, 1, 2, 3})               // font block, no id
                                   .raw({0x20, 4, 0})                              // 7 = 4
                                   .raw({0x10, 'd', 0xE9, 0})                      // 8, SCSU Latin-1
                                   .raw({0x10, 0x0F, 'x', 0})                      // 9, SCSU mode switch
                                   .skip2(0x100)                                   // 10..265
                                   .raw({0x12, 1, 0, 'z', 0})                      // 266
                                   .end()
                                   .build();
  StringPackage package;
  ASSERT_EQ(parseStringPackage(bytes, package), EFI_SUCCESS);
  EXPECT_EQ(package.language, "fr-FR");
  EXPECT_EQ(package.languageNameId, 1);
  EXPECT_EQ(textOf(package, 1), u"Français");
  EXPECT_EQ(textOf(package, 2), u"<absent>");
  EXPECT_EQ(textOf(package, 4), u"A");
  EXPECT_EQ(textOf(package, 5), u"B");
  EXPECT_EQ(textOf(package, 6), u"C");
  // Id 7 repeats id 4, so it gives that string's text.
  EXPECT_EQ(textOf(package, 7), u"A");
  EXPECT_EQ(textOf(package, 8), u"d\u00e9");
  // The package is still accepted and id 9 keeps its entry; decoding fails for this string alone,
  // and the ids after it are not disturbed.
  EXPECT_EQ(textOf(package, 9), u"<undecodable>");
  EXPECT_EQ(textOf(package, 265), u"<absent>");
  EXPECT_EQ(textOf(package, 266), u"z");
  // Skipped ids get no entry, which leaves 1, 4, 5, 6, 7, 8, 9 and 266.
  EXPECT_EQ(package.entries.size(), 8u);
}

TEST(StringPackageTest, BrokenPackagesAreRefusedWithoutReadingPastThem) {
  auto valid = [] { return StringPackageBuilder().ucs2(u"English").end().build(); };
  // No END block is added here. Cases that need one end with a 0x00 byte of their own, so that the
  // flaw under test comes before it.
  auto blocks = [](std::initializer_list<uint8_t> raw) { return StringPackageBuilder().raw(raw).build(); };
  struct Case {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
  };
  const Case cases[] = {
      {"shorter than the fixed header", [] { return std::vector<uint8_t>(45, 0); }},
      {"length field larger than the bytes",
       [&] {
         auto b = valid();
         // The first four bytes hold a 24-bit length and the type in the top byte, so 0x04 is put
         // back while the length is raised by one.
         patch32(b, 0, (b.size() + 1) | 0x04000000u);
         return b;
       }},
      {"not a string package",
       [&] {
         auto b = valid();
         b[3] = 0x02;
         return b;
       }},
      {"HdrSize below the fixed header",
       [&] {
         auto b = valid();
         // Offset 46 is where the language text starts, so a header of 46 bytes has no room even
         // for the NUL of an empty language.
         patch32(b, 4, 46);
         return b;
       }},
      {"HdrSize past the package",
       [&] {
         auto b = valid();
         patch32(b, 4, static_cast<uint32_t>(b.size() + 1));
         return b;
       }},
      {"StringInfoOffset inside the header",
       [&] {
         auto b = valid();
         patch32(b, 8, 40);
         return b;
       }},
      {"StringInfoOffset past the package",
       [&] {
         auto b = valid();
         patch32(b, 8, static_cast<uint32_t>(b.size() + 4));
         return b;
       }},
      {"language without its NUL",
       [] {
         auto b = StringPackageBuilder("en-US").end().build();
         // The language starts at offset 46 and "en-US" fills 46 to 50, so 51 is its NUL.
         b[51] = 'X';
         return b;
       }},
      {"empty language", [] { return StringPackageBuilder("").end().build(); }},
      {"language with a separator", [] { return StringPackageBuilder("en;fr").end().build(); }},
      {"no END block", [] { return StringPackageBuilder().ucs2(u"English").build(); }},
      {"string without terminator",
       [&] {
         return blocks({0x14, 'A', 0, 'B', 0});
       }},
      {"string ending on an odd byte",
       [&] {
         return blocks({0x14, 'A', 0, 'B'});
       }},
      {"SCSU string without terminator",
       [&] {
         return blocks({0x10, 'a', 'b'});
       }},
      {"unknown block type",
       [&] {
         return blocks({0x99, 0x00});
       }},
      {"truncated SKIP1", [&] { return blocks({0x21}); }},
      {"truncated SKIP2",
       [&] {
         return blocks({0x22, 1});
       }},
      {"more strings counted than present",
       [&] {
         // The count promises three strings, but after "A" and its terminator a single byte is
         // left.
         return blocks({0x16, 3, 0, 'A', 0, 0, 0, 0x00});
       }},
      {"EXT1 shorter than its own header",
       [&] {
         // The block header alone takes 3 bytes, so a length of 2 would place the next block
         // inside this one.
         return blocks({0x30, 0x40, 2, 0x00});
       }},
      {"EXT2 running past the package",
       [&] {
         return blocks({0x31, 0x40, 0x40, 0, 0x00});
       }},
      {"EXT4 running past the package",
       [&] {
         // A length of 0x7FFFFFFF, which has to be compared with the bytes left before it is added
         // to a position.
         return blocks({0x32, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x00});
       }},
      {"duplicate of an id without string",
       [&] {
         // The duplicate itself takes id 1 and points at id 9, which nothing defines.
         return blocks({0x20, 9, 0, 0x00});
       }},
      {"string id beyond 0xFFFF", [] { return StringPackageBuilder().skip2(0xFFFF).ucs2(u"x").end().build(); }},
      {"skips that wrap around",
       [] {
         StringPackageBuilder builder;
         // The skips add up to 70000 * 65535 = 4,587,450,000 ids, more than 32 bits can count. The
         // id limit must therefore hold during the walk, not just at its end.
         for (int i = 0; i < 70000; ++i) builder.skip2(0xFFFF);
         auto b = builder.ucs2(u"x").end().build();
         return b;
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = c.make();
    StringPackage package;
    package.language = "stale";
    // A copy of exactly the package's size lets the sanitizers see any read past it.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    EXPECT_EQ(parseStringPackage(exact, package), EFI_INVALID_PARAMETER) << c.name;
    // The output started with a stale language, so this shows that a refusal clears it and leaves
    // no half-parsed result.
    EXPECT_TRUE(package.language.empty() && package.entries.empty() && package.bytes.empty()) << c.name;
  }
}

TEST(StringPackageTest, DuplicatesRepeatStringsAndEarlierDuplicatesOnly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> package;
    std::u16string lastText;  // empty: refused
  };
  // A duplicate may name a real string anywhere in the package, or a duplicate with a lower id.
  // Chains then run towards lower ids until they reach a string, so they cannot form a loop. In
  // the second case id 3 repeats 2, which repeats 1, and all give "x".
  const Case cases[] = {
      {"a string further on", StringPackageBuilder().raw({0x20, 2, 0}).ucs2(u"x").end().build(), u"x"},
      {"an earlier duplicate", StringPackageBuilder().ucs2(u"x").raw({0x20, 1, 0}).raw({0x20, 2, 0}).end().build(),
       u"x"},
      {"a later duplicate", StringPackageBuilder().raw({0x20, 2, 0}).raw({0x20, 3, 0}).ucs2(u"x").end().build(), u""},
      {"itself", StringPackageBuilder().ucs2(u"x").raw({0x20, 2, 0}).end().build(), u""},
  };
  for (const Case& c : cases) {
    StringPackage package;
    EFI_STATUS status = parseStringPackage(c.package, package);
    if (c.lastText.empty()) {
      EXPECT_EQ(status, EFI_INVALID_PARAMETER) << c.name;
      continue;
    }
    ASSERT_EQ(status, EFI_SUCCESS) << c.name;
    EXPECT_EQ(textOf(package, package.entries.back().id), c.lastText) << c.name;
    // Id 1 is either the string or a duplicate of it in the accepted cases, so both ends of the
    // chain must give the same text.
    EXPECT_EQ(textOf(package, 1), c.lastText) << c.name;
  }
}

TEST(StringPackageTest, ALastIdOf0xFFFFAndBytesAfterEndAreAccepted) {
  // The skip uses up ids 1 to 0xFFFE, which leaves the highest 16-bit id for "last". The two bytes
  // after END are not a valid block, so accepting them shows that the walk stops at END.
  std::vector<uint8_t> bytes = StringPackageBuilder().skip2(0xFFFE).ucs2(u"last").end().raw({0xAA, 0xBB}).build();
  StringPackage package;
  ASSERT_EQ(parseStringPackage(bytes, package), EFI_SUCCESS);
  EXPECT_EQ(textOf(package, 0xFFFF), u"last");
}

}  // namespace
