// The generated string package arrays have the form, ids, languages and gaps
// the driver relies on, and carry the texts the screens quote.
#include "driver/ui/StringPackages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/common/GuidText.h"
#include "host/common/LittleEndian.h"
#include "host/hii/StringPackage.h"

namespace {

using qx::host::readLe16;
using qx::host::readLe32;

// The order matters: package i of a list must carry tag i and language name i. Lists with 14
// languages stop before ru-RU, which is why it comes last.
const std::vector<std::string> kAllLanguages = {"en-US", "da-DA", "de-DE", "es-ES", "fi-FI", "fr-FR", "it-IT", "ja-JA",
                                                "nl-BE", "no-NO", "pt-PT", "sv-SV", "zh-CN", "zh-TW", "ru-RU"};
const std::vector<std::u16string> kLanguageNames = {u"English",   u"Dansk",    u"Deutsch",  u"Español",    u"Suomi",
                                                    u"Français",  u"Italiano", u"にほんご", u"Nederlands", u"Norsk",
                                                    u"Português", u"Svenska",  u"简体中文", u"繁体中文",   u"Русский"};

// The ids field is both the number of strings and the highest id in a full package. With
// guidInFront, the 16 bytes just before the array hold its GUID.
struct ListCase {
  const char* name;
  const UINT8* const& array;
  const EFI_GUID& guid;
  const char* guidText;
  uint16_t ids;
  size_t languages;
  bool guidInFront;
};

// Tests pick lists by index, 0 and 6 for the two TPM lists and the first field of each quote, so a
// new entry belongs at the end.
const ListCase kLists[] = {
    {"TpmPpStrings", TpmPpStrings, TpmPpStringsGuid, "0F6499B1-E9AD-493D-B9C2-2F90815C6CBC", 46, 14, false},
    {"VersionMismatchStrings", VersionMismatchStrings, VersionMismatchStringsGuid,
     "8EF0237C-0FF4-46E6-B1C5-238B8502813B", 8, 15, true},
    {"StartupDelayStrings", StartupDelayStrings, StartupDelayStringsGuid, "16C5170D-5DC2-456A-89A2-F9FAFC993FF8", 2, 15,
     true},
    {"HotKeyPromptStrings", HotKeyPromptStrings, HotKeyPromptStringsGuid, "2A340805-9FB8-44D6-9AB0-EBA3526E507E", 12,
     15, false},
    {"SecureBootAuthStrings", SecureBootAuthStrings, SecureBootAuthStringsGuid, "93B73455-2217-4882-AD32-C807F51AE362",
     7, 15, false},
    {"TpmWarningStrings", TpmWarningStrings, TpmWarningStringsGuid, "A34A3A3C-EAE6-4951-9575-19F6F9D6BE4F", 5, 15,
     true},
    {"Tcg2PpStrings", Tcg2PpStrings, Tcg2PpStringsGuid, "AEB9C5C1-94F1-4D02-BFD9-4602DB2D3C54", 28, 14, false},
};

// The skipped count has a meaning only for SKIP1 and is 0 for other blocks.
struct Block {
  uint8_t type;
  uint16_t skipped;
};

// The block types of a package in order; the generated arrays use only
// STRING_UCS2, SKIP1 and END.
std::vector<Block> blocksOf(const uint8_t* package, size_t length) {
  std::vector<Block> blocks;
  // The field at offset 8 tells where the string blocks start, counted from the package header.
  size_t at = readLe32(package + 8);
  while (at < length) {
    uint8_t type = package[at++];
    if (type == 0x14) {
      while (readLe16(package + at) != 0) at += 2;
      // Steps over the terminating zero, which the loop above stops at. An empty string is thus
      // just these two bytes.
      at += 2;
      blocks.push_back({type, 0});
    } else if (type == 0x21) {
      // SKIP1 is followed by one byte with the number of ids to pass over.
      blocks.push_back({type, package[at++]});
    } else {
      // END and any unexpected type both stop the walk, because the length of an unknown block
      // cannot be told. The caller's check that the last block is END tells the two apart.
      blocks.push_back({type, 0});
      break;
    }
  }
  return blocks;
}

// The raw blocks are kept beside the parsed strings because a SKIP1 right before END leaves the
// same entries as an END without it.
struct Package {
  qx::host::hii::StringPackage strings;
  std::vector<Block> blocks;
};

std::vector<Package> packagesOf(const ListCase& list) {
  std::vector<Package> packages;
  uint32_t arrayLength = readLe32(list.array);
  // The first package follows the 4-byte array length, which counts itself; the offset can
  // therefore be compared with it directly.
  size_t at = 4;
  while (at < arrayLength) {
    // A package header packs the length into the low 24 bits and the type into the top 8.
    uint32_t length = readLe32(list.array + at) & 0xFFFFFF;
    std::span<const uint8_t> bytes(list.array + at, length);
    Package package;
    EXPECT_EQ(readLe32(list.array + at) >> 24, 0x04u) << list.name;
    // 0x34 is 52: three 4-byte fields, the 32-byte language window, the 2-byte language name id,
    // and a tag of five letters with its zero, 6 bytes. A tag of another length would change it.
    EXPECT_EQ(readLe32(list.array + at + 4), 0x34u) << list.name << " HdrSize";
    EXPECT_EQ(readLe32(list.array + at + 8), 0x34u) << list.name << " StringInfoOffset";
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 44), std::vector<uint8_t>(32, 0))
        << list.name << " LanguageWindow";
    EXPECT_EQ(qx::host::hii::parseStringPackage(bytes, package.strings), EFI_SUCCESS) << list.name;
    package.blocks = blocksOf(list.array + at, length);
    packages.push_back(std::move(package));
    at += length;
  }
  // A package length that is too large or too small would make the walk end beside this value.
  EXPECT_EQ(at, arrayLength) << list.name << ": the packages fill ArrayLength exactly";
  return packages;
}

// A missing id yields a visible marker instead of an exception. Two missing texts would compare
// equal, so loops that compare texts must end at the last id present.
std::u16string text(const Package& package, uint16_t id) {
  return package.strings.text(id).value_or(u"<none>");
}

TEST(StringPackagesTest, EveryListHasItsGuidLanguagesAndIds) {
  for (const ListCase& list : kLists) {
    EXPECT_EQ(qx::host::guidToText(list.guid), list.guidText) << list.name;
    if (list.guidInFront) {
      EXPECT_EQ(std::memcmp(list.array - 16, &list.guid, 16), 0) << list.name << ": GUID right in front";
    }
    std::vector<Package> packages = packagesOf(list);
    // Stops the test on a wrong count, because the loop below uses the package index for the
    // language tables as well.
    ASSERT_EQ(packages.size(), list.languages) << list.name;
    for (size_t i = 0; i < packages.size(); ++i) {
      const Package& package = packages[i];
      const std::string& tag = package.strings.language;
      EXPECT_EQ(tag, kAllLanguages[i]) << list.name;
      EXPECT_EQ(package.strings.languageNameId, 1) << list.name;
      EXPECT_EQ(text(package, 1), kLanguageNames[i]) << list.name << " " << tag;
      // The two TPM lists are recognised by their id counts. Their Danish packages hold two
      // strings fewer, 44 and 26.
      bool listWithGaps = list.ids == 46 || list.ids == 28;
      uint16_t present = tag == "da-DA" && listWithGaps ? list.ids - 2 : list.ids;
      EXPECT_EQ(package.strings.entries.size(), present) << list.name << " " << tag;
      // Together with the count above this shows that there is no gap: 46 entries with rising ids
      // that end at 46 must be 1 to 46.
      EXPECT_EQ(package.strings.entries.back().id, present) << list.name << " " << tag;
      EXPECT_EQ(package.blocks.back().type, 0x00) << list.name << " " << tag << ": ends with END";
    }
  }
}

TEST(StringPackagesTest, DanishLacksTheLastTwoNoticeLinesOfBothTpmLists) {
  // List 1 simply stops after id 44; list 7 skips 27 and 28 with one SKIP1.
  std::vector<Package> tpm12 = packagesOf(kLists[0]);
  std::vector<Package> tpm20 = packagesOf(kLists[6]);
  ASSERT_EQ(tpm12[1].strings.language, "da-DA");
  ASSERT_EQ(tpm20[1].strings.language, "da-DA");
  // 44 strings and the END block make 45, with END at index 44.
  EXPECT_EQ(tpm12[1].blocks.size(), 45u);
  EXPECT_EQ(tpm12[1].blocks[44].type, 0x00);
  // 26 strings take indexes 0 to 25, then come SKIP1 at 26 and END at 27.
  ASSERT_EQ(tpm20[1].blocks.size(), 28u);
  EXPECT_EQ(tpm20[1].blocks[26].type, 0x21);
  EXPECT_EQ(tpm20[1].blocks[26].skipped, 2);
  EXPECT_EQ(tpm20[1].blocks[27].type, 0x00);
  for (const ListCase& list : kLists) {
    for (const Package& package : packagesOf(list)) {
      size_t skips = 0;
      // The comparison counts as 0 or 1, so this adds up the SKIP1 blocks.
      for (const Block& block : package.blocks) skips += block.type == 0x21;
      EXPECT_LE(skips, 1u) << list.name << " " << package.strings.language;
    }
  }
}

TEST(StringPackagesTest, TheChineseNoticeIsTheSameInEveryLanguage) {
  std::vector<Package> tpm12 = packagesOf(kLists[0]);
  std::vector<Package> tpm20 = packagesOf(kLists[6]);
  for (size_t i = 0; i < tpm12.size(); ++i) {
    const std::string& tag = tpm12[i].strings.language;
    // The notice covers ids 39 to 46 here and 21 to 28 in the other list. Danish ends two ids
    // earlier in both.
    for (uint16_t id = 39; id <= (tag == "da-DA" ? 44 : 46); ++id) {
      EXPECT_EQ(text(tpm12[i], id), text(tpm12[0], id)) << tag << " " << id;
    }
    for (uint16_t id = 21; id <= (tag == "da-DA" ? 26 : 28); ++id) {
      EXPECT_EQ(text(tpm20[i], id), text(tpm20[0], id)) << tag << " " << id;
    }
    // The lists share these lines at a distance of 18, so id 21 matches 39 and 26 matches 44. It
    // stops there because the last line differs between the lists, as the quotes for ids 46 and 28
    // show.
    for (uint16_t id = 21; id <= 26; ++id) EXPECT_EQ(text(tpm20[i], id), text(tpm12[i], id + 18)) << tag << " " << id;
  }
}

TEST(StringPackagesTest, EnglishTextsAreThoseTheScreensQuote) {
  struct Quote {
    size_t list;
    uint16_t id;
    std::u16string text;
  };
  // The texts most easily damaged by an edit: typographic quotes, trailing
  // spaces, CR LF pairs, placeholders and the blank lines.
  const Quote quotes[] = {
      {0, 2, u"A configuration change was requested to %s to the TPM's (Trusted Platform Module) firmware.\r\n\r\n"},
      {0, 27, u"WARNING: Allowing changes to the TPM\u2019s firmware may affect the operation of the TPM"},
      {0, 33, u"You will lose all created keys and access to data encrypted by these keys. "},
      {0, 38, u" "},
      {0, 45, u"确认启用TPM, 按 “+”。 "},
      {0, 46, u"取消， 按 “-“."},
      {1, 3, u"QX BIOS Version Mismatch"},
      {2, 2, u"Executing Startup Delay"},
      {3, 7, u"Entering 3rd Party Option ROM Management..."},
      {3, 11, std::u16string(61, u' ')},
      {3, 12, u"Press the Volume Down or ESC key for Startup Menu"},
      {4, 5, u"which may affect the secure boot keys and/or may disable secure boot."},
      {5, 3, u"The TPM configuration could not be changed because one of the following features is currently enabled:"},
      {6, 6, u"NOTE: This action will turn off the TPM\r\n\r\n"},
      {6, 7, u"Tpm Ppi"},
      {6, 28, u"取消， 按 “-“。 "},
  };
  for (const Quote& quote : quotes) {
    // Package 0 is the en-US one. The texts in Chinese are quoted from it too, since the notice is
    // part of each language's package.
    EXPECT_EQ(text(packagesOf(kLists[quote.list])[0], quote.id), quote.text)
        << kLists[quote.list].name << " " << quote.id;
  }
}

}  // namespace
