#include "driver/ui/LanguageSelection.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/lib/PoolMemory.h"
#include "tests/support/DriverFixture.h"

namespace {

using LanguageSelectionTest = qx::test::DriverFixture;

constexpr const char* kFifteen =
    "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW;ru-RU";
constexpr const char* kWithoutRussian =
    "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW";

std::string take(CHAR8* chosen) {
  std::string result = chosen == nullptr ? "<none>" : chosen;
  FreePool(chosen);
  return result;
}

TEST_F(LanguageSelectionTest, CandidatesAreMatchedByPrefixInOrder) {
  struct Case {
    const char* supported;
    const char* first;
    const char* second;
    const char* expected;
  };
  const Case cases[] = {
      {kFifteen, "de-DE", nullptr, "de-DE"},
      {kFifteen, "en", nullptr, "en-US"},
      {kFifteen, "fr-CA", nullptr, "fr-FR"},  // shortened to fr
      {kFifteen, "zh", nullptr, "zh-CN"},     // the first tag starting with zh
      {kFifteen, "zh-HK", nullptr, "zh-CN"},
      {kFifteen, "zh-TW", nullptr, "zh-TW"},
      {kFifteen, "sv-SV-x-private", nullptr, "sv-SV"},  // shortened one subtag at a time
      {kFifteen, "pt-BR;en-US", nullptr, "pt-PT"},      // judged by its first tag alone
      {kFifteen, "", "it-IT", "it-IT"},                 // an empty candidate is passed over
      {kFifteen, ";ja-JA", "nl-BE", "nl-BE"},           // and so is one with an empty first tag
      {kFifteen, "xx-YY", "ru-RU", "ru-RU"},
      {kWithoutRussian, "ru-RU", kWithoutRussian, "en-US"},  // the list's own first language
      {kFifteen, "DE-de", nullptr, "<none>"},                // case matters
      {kFifteen, "xx", "", "<none>"},
      {";;en-US;;fr-FR;", "fr", nullptr, "fr-FR"},  // runs of ';' are skipped
      {"", "en-US", nullptr, "<none>"},
      {"en-US", "en-US-extra", nullptr, "en-US"},
  };
  for (const Case& c : cases) {
    std::string chosen = take(c.second == nullptr ? SelectBestLanguage(c.supported, c.first, nullptr)
                                                  : SelectBestLanguage(c.supported, c.first, c.second, nullptr));
    EXPECT_EQ(chosen, c.expected) << c.first << " / " << (c.second ? c.second : "-") << " in " << c.supported;
  }
}

TEST_F(LanguageSelectionTest, NothingToChooseFromOrNoPoolYieldsNull) {
  EXPECT_EQ(SelectBestLanguage(nullptr, "en-US", nullptr), nullptr);
  EXPECT_EQ(SelectBestLanguage(kFifteen, nullptr), nullptr);
  size_t before = poolBuffersInUse();
  failNthAllocation(1);
  EXPECT_EQ(SelectBestLanguage(kFifteen, "en-US", nullptr), nullptr);
  EXPECT_EQ(poolBuffersInUse(), before);
}

TEST_F(LanguageSelectionTest, TheChoiceIsAZeroFilledCopyOfTheWholeTag) {
  char supported[] = "en-US;fr-FR";
  CHAR8* chosen = SelectBestLanguage(supported, "fr", nullptr);
  ASSERT_NE(chosen, nullptr);
  supported[6] = 'X';  // the copy does not point into the supported string
  EXPECT_STREQ(chosen, "fr-FR");
  FreePool(chosen);
}

}  // namespace
