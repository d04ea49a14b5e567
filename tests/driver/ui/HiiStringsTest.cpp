/*
 * Tests how a string id becomes text in the right language. The language comes from an explicit
 * tag, then from PlatformLang, then from the list's own first language, and is matched against the
 * languages that list holds. Lists are reached by handle or by GUID, and the English forms try
 * again in English when the chosen language lacks the id. Strings come back as pool copies, which
 * takeString turns into comparable values and frees.
 */
#include "driver/ui/HiiStrings.h"

#include <gtest/gtest.h>

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/PoolMemory.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"
#include "tests/driver/ui/HiiStringsFixture.h"

namespace {

using qx::test::takeString;

class HiiStringsTest : public qx::test::HiiStringsFixture {
 protected:
  EFI_HII_HANDLE registerList(const EFI_GUID& guid, const UINT8* array) {
    EFI_HII_HANDLE handle = RegisterStringPackages(&guid, nullptr, array, nullptr);
    // EXPECT, because ASSERT cannot be used in a function that returns a value; after a failure
    // the test goes on with a null handle.
    EXPECT_NE(handle, nullptr);
    return handle;
  }
};

const std::u16string kAcceptEnglish = u"Press F1 = Accept";
// The English package holds this text under id 45, which is why the English fallback is expected
// to return it.
const std::u16string kNoticeLine45 = u"确认启用TPM, 按 “+”。 ";

TEST_F(HiiStringsTest, PlatformLangChoosesTheLanguageWithFallbacks) {
  EFI_HII_HANDLE tpm = registerList(TpmPpStringsGuid, TpmPpStrings);
  EFI_HII_HANDLE prompt = registerList(HotKeyPromptStringsGuid, HotKeyPromptStrings);
  struct Case {
    const char* platformLang;  // nullptr: no variable
    EFI_HII_HANDLE handle;
    uint16_t id;
    std::u16string expected;
  };
  // The language is settled per list, so ru-RU gives Russian from the prompt list but English from
  // the other. fr-CA is shortened to fr and then matches fr-FR. Once a language is chosen, an id
  // it lacks gives null: da-DA has id 44 but not 45, and this form does not turn to English.
  const Case cases[] = {
      {nullptr, tpm, 36, kAcceptEnglish},
      {nullptr, prompt, 6, u"Entering Startup Menu..."},
      {"de-DE", tpm, 36, u"F1 drücken = Annehmen"},
      {"de-DE", prompt, 6, u"Startmenü wird geöffnet..."},
      {"ru-RU", tpm, 36, kAcceptEnglish},  // list 1 has no Russian: its first language
      {"ru-RU", prompt, 6, u"Вход в меню запуска..."},
      {"zh", prompt, 3, u"正在进入引导菜单..."},
      {"zh-HK", prompt, 3, u"正在进入引导菜单..."},
      {"zh-TW", prompt, 3, u"正在進入開機選單..."},
      {"fr-CA", tpm, 7, u"effacer"},
      {"ja-JA", tpm, 1, u"にほんご"},
      {"xx-XX", prompt, 2, u"Press the ESC key for Startup Menu"},
      {"da-DA", tpm, 44, u"担全部责任，与奎克无涉。"},
      {"da-DA", tpm, 45, u"<null>"},  // Danish lacks the last two notice lines
      {"en-US", tpm, 47, u"<null>"},
  };
  for (const Case& c : cases) {
    if (c.platformLang == nullptr) {
      // The variable outlives a row, so a row without one has to remove it, whatever order the
      // rows stand in.
      deleteVariable(u"PlatformLang", gEfiGlobalVariableGuid);
    } else {
      setPlatformLang(c.platformLang);
    }
    EXPECT_EQ(takeString(GetLocalisedString(c.handle, c.id, nullptr)), c.expected)
        << (c.platformLang ? c.platformLang : "(none)") << " id " << c.id;
  }
}

TEST_F(HiiStringsTest, AnExplicitLanguageComesBeforePlatformLang) {
  EFI_HII_HANDLE handle = registerList(SecureBootAuthStringsGuid, SecureBootAuthStrings);
  setPlatformLang("de-DE");
  // fi-FI matches directly and pt matches pt-PT by prefix. xx matches nothing and the empty tag is
  // passed over, so both leave the choice to PlatformLang, which is German here.
  EXPECT_EQ(takeString(GetLocalisedString(handle, 2, "fi-FI")), u"Suojattu käynnistys");
  EXPECT_EQ(takeString(GetLocalisedString(handle, 2, "pt")), u"Arranque seguro");
  EXPECT_EQ(takeString(GetLocalisedString(handle, 2, "xx")), u"Sicherer Start");
  EXPECT_EQ(takeString(GetLocalisedString(handle, 2, "")), u"Sicherer Start");
}

TEST_F(HiiStringsTest, PlatformLangStoredWithoutItsNulStillCounts) {
  EFI_HII_HANDLE handle = registerList(StartupDelayStringsGuid, StartupDelayStrings);
  // Five bytes and no terminator: the reader has to go by the variable's size instead of looking
  // for a NUL.
  const uint8_t italian[] = {'i', 't', '-', 'I', 'T'};
  setVariable(u"PlatformLang", gEfiGlobalVariableGuid, italian);
  EXPECT_EQ(takeString(GetLocalisedString(handle, 2, nullptr)), u"Esecuzione del ritardo di avvio");
}

TEST_F(HiiStringsTest, TheEnglishFormsFillTheDanishGaps) {
  EFI_HII_HANDLE tpm12 = registerList(TpmPpStringsGuid, TpmPpStrings);
  // The handle is not kept, because the list forms below find the list by its GUID.
  registerList(Tcg2PpStringsGuid, Tcg2PpStrings);
  setPlatformLang("da-DA");
  // Only a gap is filled from English: id 45 is missing in Danish, while id 36 exists and stays
  // Danish.
  EXPECT_EQ(takeString(GetLocalisedStringOrEnglish(tpm12, 45)), kNoticeLine45);
  EXPECT_EQ(takeString(GetLocalisedStringOrEnglish(tpm12, 36)), u"Tryk på F1 = Accepter");
  EXPECT_EQ(takeString(GetListString(&Tcg2PpStringsGuid, 28)), u"<null>");
  EXPECT_EQ(takeString(GetListStringOrEnglish(&Tcg2PpStringsGuid, 28)), u"取消， 按 “-“。 ");
  EXPECT_EQ(takeString(GetListStringOrEnglish(&Tcg2PpStringsGuid, 18)), u"Tryk på F1 = Accepter");
}

TEST_F(HiiStringsTest, ListLookupsUseTheFirstRegistrationOfTheGuid) {
  // Nothing is registered yet, so the retry in English has no list to search either.
  EXPECT_EQ(takeString(GetListString(&TpmWarningStringsGuid, 2)), u"<null>");
  EXPECT_EQ(takeString(GetListStringOrEnglish(&TpmWarningStringsGuid, 2)), u"<null>");
  registerList(TpmWarningStringsGuid, TpmWarningStrings);
  // A second registration of the same GUID, with other texts, changes nothing.
  registerList(TpmWarningStringsGuid, VersionMismatchStrings);
  EXPECT_EQ(takeString(GetListString(&TpmWarningStringsGuid, 2)), u"TPM Warning");
  setPlatformLang("nl-BE");
  EXPECT_EQ(takeString(GetListString(&TpmWarningStringsGuid, 2)), u"TPM-waarschuwing");
  // A null GUID finds no string here, whereas FindHiiHandlesByListGuid takes null to mean all
  // lists.
  EXPECT_EQ(takeString(GetListString(nullptr, 2)), u"<null>");
}

TEST_F(HiiStringsTest, SupportedLanguagesAreThoseOfThePackagesInOrder) {
  EFI_HII_HANDLE handle = registerList(Tcg2PpStringsGuid, Tcg2PpStrings);
  // One pool string with the tags separated by semicolons, which the caller frees; an unknown
  // handle gives null.
  CHAR8* languages = GetSupportedLanguages(handle);
  ASSERT_NE(languages, nullptr);
  EXPECT_STREQ(languages, "en-US;da-DA;de-DE;es-ES;fi-FI;fr-FR;it-IT;ja-JA;nl-BE;no-NO;pt-PT;sv-SV;zh-CN;zh-TW");
  FreePool(languages);
  EXPECT_EQ(GetSupportedLanguages(reinterpret_cast<EFI_HII_HANDLE>(0x1)), nullptr);
}

TEST_F(HiiStringsTest, FailuresYieldNullAndLeaveNothingAllocated) {
  registerList(HotKeyPromptStringsGuid, HotKeyPromptStrings);
  setPlatformLang("sv-SV");
  size_t before = poolBuffersInUse();
  uint64_t start = firmware().pool().allocationCount();
  // A run without failures counts the allocations and so sets the bound of the loop below. The
  // ASSERT keeps that loop from passing without a single round.
  takeString(GetListStringOrEnglish(&HotKeyPromptStringsGuid, 5));
  uint64_t allocations = firmware().pool().allocationCount() - start;
  ASSERT_GT(allocations, 0u);
  // Each allocation of the lookup in turn fails: no string, the Swedish one,
  // or (PlatformLang unreadable, or the first try lost) the English one, and
  // never a leak.
  for (uint64_t nth = 1; nth <= allocations; ++nth) {
    failNthAllocation(nth);
    std::u16string text = takeString(GetListStringOrEnglish(&HotKeyPromptStringsGuid, 5));
    EXPECT_TRUE(text == u"<null>" || text == u"Öppnar inställningsmenyn..." || text == u"Entering Setup Menu...")
        << nth;
    // Checked in every round, so a leak is pinned to the allocation whose failure caused it.
    EXPECT_EQ(poolBuffersInUse(), before) << nth;
  }

  EFI_HII_STRING_PROTOCOL* strings = gFirmwareContext.HiiString;
  gFirmwareContext.HiiString = nullptr;
  EXPECT_EQ(takeString(GetListStringOrEnglish(&HotKeyPromptStringsGuid, 5)), u"<null>");
  // Restored before the database is taken away, so that each missing protocol is tested on its
  // own.
  gFirmwareContext.HiiString = strings;
  gFirmwareContext.HiiDatabase = nullptr;
  EXPECT_EQ(takeString(GetListStringOrEnglish(&HotKeyPromptStringsGuid, 5)), u"<null>");
  EXPECT_EQ(poolBuffersInUse(), before);
}

}  // namespace
