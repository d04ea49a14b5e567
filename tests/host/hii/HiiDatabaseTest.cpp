/*
 * Runs a bare HiiDatabase through registration, listing, export, removal and lookup, with package
 * lists put together in memory by the package builder. The fixture owns one database, and
 * GoogleTest makes a new fixture for each test, so handles and lists do not carry over. Its
 * helpers cover the usual path: a byte list is registered, the handle that comes back is kept, and
 * later queries are made with that handle. Queries that return data follow the UEFI two-call
 * pattern, where a call with size 0 reports the bytes needed and a second call fills the buffer.
 * Sizes are in bytes throughout.
 */
#include "host/hii/HiiDatabase.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/hii/HiiPackageBuilder.h"

namespace {

using qx::host::hii::HiiDatabase;
using qx::host::hii::HiiHandle;
using qx::host::hii::packageList;
using qx::host::hii::StringPackageBuilder;

// The two GUIDs differ so that lists can be told apart in an export. They identify a list as a
// whole and are separate from the GUID carried inside a GUID package.
constexpr EFI_GUID kListA = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr EFI_GUID kListB = {0xAAAAAAAA, 0xBBBB, 0xCCCC, {8, 7, 6, 5, 4, 3, 2, 1}};

// en-US: 1 "English", 2 "Hello", 3 "Only English"; fr-FR: 1 "Français", 2 "Bonjour".
std::vector<uint8_t> greetings(const EFI_GUID& guid = kListA) {
  // Ids follow the order of the ucs2 calls and start again at 1 in each package. The third string
  // is present in en-US alone, which gives the language test an id that exists in the list but not
  // in French.
  return packageList(guid,
                     {StringPackageBuilder("en-US").ucs2(u"English").ucs2(u"Hello").ucs2(u"Only English").end().build(),
                      StringPackageBuilder("fr-FR").ucs2(u"Français").ucs2(u"Bonjour").end().build()});
}

class HiiDatabaseTest : public ::testing::Test {
 protected:
  // Registers a list that is expected to be valid. EXPECT is used because GoogleTest's ASSERT
  // macros need a function returning void, so after a failure the test goes on with whatever
  // handle it got, null if none was written.
  HiiHandle add(const std::vector<uint8_t>& list, EFI_HANDLE driver = nullptr) {
    HiiHandle handle = nullptr;
    EXPECT_EQ(database_.newPackageList(list, driver, std::nullopt, &handle), EFI_SUCCESS);
    return handle;
  }

  // Asks for the size first and then for the handles. EFI_NOT_FOUND is turned into an empty vector
  // so that tests can compare "no match" like any other result.
  std::vector<HiiHandle> listed(uint8_t type, const EFI_GUID* guid = nullptr) {
    UINTN size = 0;
    EFI_STATUS status = database_.listPackageLists(type, guid, &size, nullptr);
    if (status == EFI_NOT_FOUND) return {};
    EXPECT_EQ(status, EFI_BUFFER_TOO_SMALL);
    // The size is in bytes, so it is divided by the handle size: with 8-byte handles, three
    // matches report 24 and give a vector of 3.
    std::vector<HiiHandle> handles(size / sizeof(HiiHandle));
    EXPECT_EQ(database_.listPackageLists(type, guid, &size, handles.data()), EFI_SUCCESS);
    return handles;
  }

  // Pairs the status with the text so one call can check both.
  std::pair<EFI_STATUS, std::u16string> string(HiiHandle handle, const char* language, uint16_t id) {
    char16_t buffer[64];
    // The size passed is 128 bytes for 64 UTF-16 units. The longest greeting needs 13 units with
    // its terminator, so a too-small buffer does not get in the way here.
    UINTN size = sizeof buffer;
    EFI_STATUS status = database_.getString(language, handle, id, buffer, &size);
    // The buffer is uninitialised and is turned into a string on success alone; on failure there
    // may be no terminator in it.
    return {status, status == EFI_SUCCESS ? std::u16string(buffer) : std::u16string()};
  }

  HiiDatabase database_;
};

TEST_F(HiiDatabaseTest, ListsAreListedInRegistrationOrderAndFilteredByType) {
  EXPECT_TRUE(listed(0).empty());
  HiiHandle first = add(greetings(kListA));
  // A hand-written GUID package: a 24-bit little-endian length of 0x14, the type 0x01, then 16
  // GUID bytes, which makes 4 + 16 = 20 bytes.
  HiiHandle guidOnly =
      add(packageList(kListB, {{0x14, 0, 0, 0x01, 'g', 'u', 'i', 'd', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));
  HiiHandle second = add(greetings(kListA));
  EXPECT_NE(first, second);
  // Type 0 matches lists of any content, while type 0x04 below picks those with string packages
  // and so leaves out the GUID-only list. Registering the same bytes twice gives two separate
  // entries.
  EXPECT_EQ(listed(0), (std::vector<HiiHandle>{first, guidOnly, second}));
  EXPECT_EQ(listed(0x04), (std::vector<HiiHandle>{first, second}));

  EFI_GUID packageGuid;
  // Copied as raw bytes because the first GUID fields are stored little-endian; this gives the
  // same memory image as the bytes in the package above.
  std::memcpy(&packageGuid, "guid\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C", 16);
  EXPECT_EQ(listed(0x01, &packageGuid), (std::vector<HiiHandle>{guidOnly}));
  // The filter looks at the GUID inside the package, not at the GUID of the list, so a list GUID
  // finds nothing.
  EXPECT_TRUE(listed(0x01, &kListA).empty());

  UINTN size = 0;
  // For GUID packages a null GUID is an error and not a wildcard.
  EXPECT_EQ(database_.listPackageLists(0x01, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  // A null buffer is accepted as a size query when the size is 0. With a size of 8 it claims room
  // that does not exist and is refused.
  size = 8;
  EXPECT_EQ(database_.listPackageLists(0, nullptr, &size, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(database_.listPackageLists(0, nullptr, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, ExportGivesBackWhatWasRegistered) {
  std::vector<uint8_t> a = greetings(kListA);
  std::vector<uint8_t> b = greetings(kListB);
  HiiHandle handleA = add(a);
  add(b);

  UINTN size = 0;
  ASSERT_EQ(database_.exportPackageLists(handleA, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, a.size());
  std::vector<uint8_t> exported(size);
  // One byte too few must be refused. The failing call also has to write the needed size back,
  // because the next call uses the same variable without setting it again.
  size = exported.size() - 1;
  EXPECT_EQ(database_.exportPackageLists(handleA, &size, exported.data()), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(database_.exportPackageLists(handleA, &size, exported.data()), EFI_SUCCESS);
  EXPECT_EQ(exported, a);

  // A null handle exports all lists, one after the other in registration order with nothing
  // between them, hence the comparison with a followed by b.
  size = 0;
  ASSERT_EQ(database_.exportPackageLists(nullptr, &size, nullptr), EFI_BUFFER_TOO_SMALL);
  std::vector<uint8_t> all(size);
  ASSERT_EQ(database_.exportPackageLists(nullptr, &size, all.data()), EFI_SUCCESS);
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(all, both);

  // A handle the database never gave out is reported as not found even when the call is a plain
  // size query.
  size = 0;
  EXPECT_EQ(database_.exportPackageLists(reinterpret_cast<HiiHandle>(0x1234), &size, nullptr), EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, TheDriverHandlesDevicePathBecomesAPackage) {
  // The shortest valid device path, a lone end node: type 0x7F, subtype 0xFF and a little-endian
  // length of 4.
  const uint8_t devicePath[] = {0x7F, 0xFF, 0x04, 0x00};
  // A made-up handle value; the test checks just that the same value comes back as the owner.
  EFI_HANDLE driver = reinterpret_cast<EFI_HANDLE>(0x5000);
  HiiHandle handle = nullptr;
  ASSERT_EQ(database_.newPackageList(greetings(), driver, std::span<const uint8_t>(devicePath), &handle), EFI_SUCCESS);
  // The list passed in holds string packages alone, so a match for type 0x08 can come from nothing
  // but the device path given beside it.
  EXPECT_EQ(listed(0x08), (std::vector<HiiHandle>{handle}));
  EFI_HANDLE owner = nullptr;
  EXPECT_EQ(database_.getPackageListHandle(handle, &owner), EFI_SUCCESS);
  EXPECT_EQ(owner, driver);
}

TEST_F(HiiDatabaseTest, RemovedHandlesAreGoneAndNeverReused) {
  HiiHandle first = add(greetings());
  ASSERT_EQ(database_.removePackageList(first), EFI_SUCCESS);
  EXPECT_EQ(database_.removePackageList(first), EFI_NOT_FOUND);
  EXPECT_EQ(string(first, "en-US", 2).first, EFI_NOT_FOUND);
  HiiHandle again = add(greetings());
  // The same bytes get a new handle after removal, so a stale handle kept by a caller cannot reach
  // a list registered later.
  EXPECT_NE(again, first);
  EXPECT_EQ(listed(0), (std::vector<HiiHandle>{again}));
}

TEST_F(HiiDatabaseTest, GetStringFollowsTheLanguageRules) {
  HiiHandle handle = add(greetings());
  struct Case {
    const char* language;
    uint16_t id;
    EFI_STATUS status;
    std::u16string text;
  };
  // Two kinds of miss are kept apart. If the id exists in some language of the list but not in the
  // one asked for, the result is EFI_INVALID_LANGUAGE; if no package has the id, as with 4 or 0,
  // it is EFI_NOT_FOUND. Tags are compared without regard to case, so "FR-fr" finds the French
  // text.
  const Case cases[] = {
      {"en-US", 2, EFI_SUCCESS, u"Hello"},     {"fr-FR", 2, EFI_SUCCESS, u"Bonjour"},
      {"FR-fr", 1, EFI_SUCCESS, u"Français"},  {"fr-FR", 3, EFI_INVALID_LANGUAGE, u""},  // only in en-US
      {"de-DE", 2, EFI_INVALID_LANGUAGE, u""},                                           // no such package
      {"en-US", 4, EFI_NOT_FOUND, u""},        {"en-US", 0, EFI_NOT_FOUND, u""},
      {"en", 2, EFI_INVALID_LANGUAGE, u""},  // the database matches whole tags
  };
  for (const Case& c : cases) {
    auto [status, text] = string(handle, c.language, c.id);
    EXPECT_EQ(status, c.status) << c.language << " " << c.id;
    EXPECT_EQ(text, c.text) << c.language << " " << c.id;
  }
  EXPECT_EQ(string(reinterpret_cast<HiiHandle>(0x99), "en-US", 2).first, EFI_NOT_FOUND);
}

TEST_F(HiiDatabaseTest, GetStringReportsTheSizeWithTheTerminator) {
  HiiHandle handle = add(greetings());
  char16_t scratch = 0;
  UINTN size = 0;
  ASSERT_EQ(database_.getString("en-US", handle, 2, &scratch, &size), EFI_BUFFER_TOO_SMALL);
  // The size counts bytes with the terminator: five letters and a NUL are 6 units, so 12 bytes.
  EXPECT_EQ(size, sizeof(u"Hello"));
  size = 0;
  EXPECT_EQ(database_.getString("en-US", handle, 2, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  // The null buffer was fine with size 0 just above; any claimed room makes it an invalid
  // argument.
  size = 2;
  EXPECT_EQ(database_.getString("en-US", handle, 2, nullptr, &size), EFI_INVALID_PARAMETER);
  EXPECT_EQ(database_.getString("en-US", handle, 2, &scratch, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, LanguagesAreListedOnceEachInPackageOrder) {
  // The third package repeats the first one's language in other letter case. It must not add an
  // entry, and the spelling met first is the one listed.
  HiiHandle handle = add(packageList(kListA, {StringPackageBuilder("en-US").ucs2(u"English").end().build(),
                                              StringPackageBuilder("ja-JA").ucs2(u"にほんご").end().build(),
                                              StringPackageBuilder("EN-us").ucs2(u"x").ucs2(u"y").end().build()}));
  UINTN size = 0;
  ASSERT_EQ(database_.getLanguages(handle, nullptr, &size), EFI_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, sizeof("en-US;ja-JA"));
  // Filled with '?' so that a missing terminator would show up in the string comparison below.
  std::string languages(size, '?');
  ASSERT_EQ(database_.getLanguages(handle, languages.data(), &size), EFI_SUCCESS);
  EXPECT_STREQ(languages.c_str(), "en-US;ja-JA");
  // The later en-US package still serves the ids the first one lacks.
  char16_t text[4];
  // The variable still holds the size of the language list, so it is set again to the 8 bytes of
  // the text buffer.
  size = sizeof text;
  EXPECT_EQ(database_.getString("en-US", handle, 2, text, &size), EFI_SUCCESS);
  EXPECT_EQ(std::u16string(text), u"y");

  size = 0;
  EXPECT_EQ(database_.getLanguages(reinterpret_cast<HiiHandle>(0x42), nullptr, &size), EFI_NOT_FOUND);
  EXPECT_EQ(database_.getLanguages(handle, nullptr, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F(HiiDatabaseTest, BrokenListsAreRefusedAndChangeNothing) {
  std::vector<uint8_t> good = greetings();
  // PackageLength sits at offset 16, right after the 16-byte list GUID. The lambda works on a
  // copy, so the good list stays intact for the other cases.
  auto withLength = [&](uint32_t length) {
    std::vector<uint8_t> bytes = good;
    qx::host::hii::patch32(bytes, 16, length);
    return bytes;
  };
  // The END package is a bare 4-byte header at the very end. After cutting it off, the length is
  // patched to match, so that the missing END is the one thing wrong; the next case repairs its
  // length for the same reason.
  std::vector<uint8_t> noEnd(good.begin(), good.end() - 4);
  qx::host::hii::patch32(noEnd, 16, static_cast<uint32_t>(noEnd.size()));
  std::vector<uint8_t> afterEnd = good;
  afterEnd.insert(afterEnd.end(), {0, 0, 0, 0});
  qx::host::hii::patch32(afterEnd, 16, static_cast<uint32_t>(afterEnd.size()));
  // A walk that steps forward by the package length would never move past a length of 0, so it has
  // to be refused before stepping.
  std::vector<uint8_t> zeroLengthPackage = packageList(kListA, {{0, 0, 0, 0x02}});
  // The length of 8 is true to the bytes, but it leaves 4 bytes where a GUID needs 16.
  std::vector<uint8_t> shortGuidPackage = packageList(kListA, {{0x08, 0, 0, 0x01, 1, 2, 3, 4}});
  std::vector<uint8_t> brokenStrings = packageList(kListA, {StringPackageBuilder().ucs2(u"no end").build()});

  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"too short for a header", std::vector<uint8_t>(good.begin(), good.begin() + 22)},
      {"PackageLength larger than the list", withLength(static_cast<uint32_t>(good.size() + 1))},
      {"PackageLength smaller than the list", withLength(static_cast<uint32_t>(good.size() - 1))},
      {"no END package", noEnd},
      {"bytes after the END package", afterEnd},
      {"a package of length 0", zeroLengthPackage},
      {"a GUID package without its GUID", shortGuidPackage},
      {"a broken string package", brokenStrings},
  };
  for (const auto& [name, bytes] : cases) {
    HiiHandle handle = nullptr;
    std::vector<uint8_t> exact = bytes;
    EXPECT_EQ(database_.newPackageList(exact, nullptr, std::nullopt, &handle), EFI_INVALID_PARAMETER) << name;
    EXPECT_EQ(handle, nullptr) << name;
  }
  // Checked once after all cases: a refused list leaves no registration behind, and the handle
  // stayed null each time.
  EXPECT_TRUE(database_.registrations().empty());
  // Even a valid list is refused when there is nowhere to store its handle, since the caller could
  // not refer to it afterwards.
  EXPECT_EQ(database_.newPackageList(good, nullptr, std::nullopt, nullptr), EFI_INVALID_PARAMETER);
}

}  // namespace
