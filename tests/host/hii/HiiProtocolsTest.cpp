// The HII protocols as the driver reaches them: installed by installHii,
// each registration and removal on the timeline.
#include "host/hii/HiiProtocols.h"

#include <gtest/gtest.h>

#include "host/hii/HiiInstaller.h"
#include "host/hii/HiiPackageBuilder.h"
#include "tests/support/DriverFixture.h"

namespace {

class HiiProtocolsTest : public qx::test::DriverFixture {
 protected:
  // installHii has to come before the lookups, as it puts the two protocols into the handle
  // database. If a lookup fails, the ASSERT is fatal and GoogleTest skips the test body, so the
  // body can use both pointers without checking them.
  void SetUp() override {
    qx::host::installHii(firmware(), machine());
    void* database = nullptr;
    void* strings = nullptr;
    ASSERT_EQ(firmware().handles().locateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, &database), EFI_SUCCESS);
    ASSERT_EQ(firmware().handles().locateProtocol(&gEfiHiiStringProtocolGuid, nullptr, &strings), EFI_SUCCESS);
    database_ = static_cast<EFI_HII_DATABASE_PROTOCOL*>(database);
    strings_ = static_cast<EFI_HII_STRING_PROTOCOL*>(strings);
  }
  EFI_HII_DATABASE_PROTOCOL* database_ = nullptr;
  EFI_HII_STRING_PROTOCOL* strings_ = nullptr;
};

// Follows one list through registration, lookup, a refused second registration and removal,
// comparing the timeline with the calls made so far.
TEST_F(HiiProtocolsTest, RegistrationsAreRecordedAndStringsServed) {
  using qx::host::hii::StringPackageBuilder;
  const EFI_GUID guid = {0xA34A3A3C, 0xEAE6, 0x4951, {0x95, 0x75, 0x19, 0xF6, 0xF9, 0xD6, 0xBE, 0x4F}};
  std::vector<uint8_t> list = qx::host::hii::packageList(
      guid, {StringPackageBuilder("en-US").ucs2(u"English").ucs2(u"TPM Warning").end().build(),
             StringPackageBuilder("de-DE").ucs2(u"Deutsch").end().build()});
  EFI_HII_HANDLE handle = nullptr;
  ASSERT_EQ(database_->NewPackageList(database_, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr,
                                      &handle),
            EFI_SUCCESS);
  auto registered = events("hii-register");
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0]["guid"], "A34A3A3C-EAE6-4951-9575-19F6F9D6BE4F");
  EXPECT_EQ(registered[0]["languages"], (nlohmann::json{"en-US", "de-DE"}));
  EXPECT_EQ(registered[0]["status"], "EFI_SUCCESS");

  CHAR16 text[32];
  UINTN size = sizeof text;
  // Starts as a non-null dummy so that the null check below proves GetString wrote to it.
  EFI_FONT_INFO* font = reinterpret_cast<EFI_FONT_INFO*>(0x1);
  ASSERT_EQ(strings_->GetString(strings_, "en-US", handle, 2, text, &size, &font), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"TPM Warning");
  EXPECT_EQ(font, nullptr);
  // The German package has one string, so id 2 exists in English alone and the language is what
  // gets refused.
  EXPECT_EQ(strings_->GetString(strings_, "de-DE", handle, 2, text, &size, nullptr), EFI_INVALID_LANGUAGE);
  EXPECT_EQ(strings_->GetString(strings_, nullptr, handle, 2, text, &size, nullptr), EFI_INVALID_PARAMETER);

  qx::host::hii::patch32(list, 16, 3);  // PackageLength shorter than the header
  EFI_HII_HANDLE refused = nullptr;
  // The protocol receives a pointer without a size, so PackageLength is the one bound on the list.
  // A value of 3 does not even cover the field it is stored in and must be rejected.
  EXPECT_EQ(database_->NewPackageList(database_, reinterpret_cast<EFI_HII_PACKAGE_LIST_HEADER*>(list.data()), nullptr,
                                      &refused),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(database_->RemovePackageList(database_, handle), EFI_SUCCESS);
  EXPECT_EQ(database_->RemovePackageList(database_, handle), EFI_NOT_FOUND);
  // Failed calls are recorded as well: one accepted and one refused registration make two events,
  // and so do the successful and the repeated removal.
  EXPECT_EQ(events("hii-register").size(), 2u);
  EXPECT_EQ(events("hii-remove").size(), 2u);
  // Looks at the database behind the protocols, to show that the refused list was not kept and the
  // accepted one is gone.
  EXPECT_EQ(qx::host::installedHiiDatabase(firmware())->registrations().size(), 0u);
}

}  // namespace
