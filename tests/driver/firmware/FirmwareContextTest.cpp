/*
 * Looks up GUID HOBs and configuration tables through the firmware context and checks the
 * notification for extended text input. Each test starts from a freshly initialized context. The
 * HOB tests build a list in the fixture's own memory, publish it as a configuration table and drop
 * the cached list pointer, so that the next lookup finds the new list.
 */
#include "driver/firmware/FirmwareContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/lib/DriverGlobals.h"
#include "tests/support/DriverFixture.h"

namespace {

constexpr EFI_GUID kWanted = {0x2A7F4C1B, 0x55D0, 0x4E93, {0x81, 0x6A, 0x0C, 0x3E, 0xB2, 0x94, 0x17, 0x6D}};
constexpr EFI_GUID kOther = {0x9B31E07D, 0x1C4A, 0x4B25, {0xA0, 0x8E, 0x6F, 0x52, 0xD3, 0x11, 0x4C, 0x80}};

class FirmwareContextTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { InitializeFirmwareContext(); }

  // Publishes a HOB list of the given records (each a type, a length to
  // store and a GUID for GUID HOBs) behind a hand-off table whose end
  // address is the end-of-list HOB; the cache of the context is dropped.
  struct Record {
    UINT16 type;
    // Stored in the header as given, even when wrong; the record still occupies 24 bytes in the
    // buffer.
    UINT16 length;
    EFI_GUID name;
  };
  EFI_HOB_GUID_TYPE* publish(const std::vector<Record>& records, bool withHandoff = true) {
    size_t total = sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + sizeof(EFI_HOB_GENERIC_HEADER);
    // A GUID HOB without data takes 24 bytes, an 8-byte header and a 16-byte GUID.
    total += 24 * records.size();
    // The UINT64 elements give the list its 8-byte alignment. Adding one word covers any remainder
    // of the division: 160 bytes get 21 words, or 168 bytes.
    hobs_.assign(total / 8 + 1, 0);
    UINT8* base = reinterpret_cast<UINT8*>(hobs_.data());
    auto* handoff = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE*>(base);
    handoff->Header.HobType = withHandoff ? EFI_HOB_TYPE_HANDOFF : EFI_HOB_TYPE_CPU;
    handoff->Header.HobLength = sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    UINT8* at = base + sizeof(EFI_HOB_HANDOFF_INFO_TABLE);
    EFI_HOB_GUID_TYPE* first = nullptr;
    for (const Record& record : records) {
      auto* hob = reinterpret_cast<EFI_HOB_GUID_TYPE*>(at);
      hob->Header.HobType = record.type;
      hob->Header.HobLength = record.length;
      hob->Name = record.name;
      if (first == nullptr) first = hob;
      // The step is fixed and ignores the stored length, so a false length misleads the code under
      // test but not this layout.
      at += 24;
    }
    reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(at)->HobType = EFI_HOB_TYPE_END_OF_HOB_LIST;
    reinterpret_cast<EFI_HOB_GENERIC_HEADER*>(at)->HobLength = sizeof(EFI_HOB_GENERIC_HEADER);
    handoff->EfiEndOfHobList = reinterpret_cast<UINTN>(at);
    firmware().installConfigurationTable(gEfiHobListGuid, base);
    // The assignment above may have moved the storage, so a cached pointer could refer to an
    // earlier list.
    gFirmwareContext.HobList = nullptr;
    return first;
  }

  // Backs the published list, which the firmware knows only by address, so it must not be resized
  // while lookups run.
  std::vector<UINT64> hobs_;
};

TEST_F(FirmwareContextTest, FindsTheFirstGuidHobOfAName) {
  publish({{EFI_HOB_TYPE_GUID_EXTENSION, 24, kOther},
           {EFI_HOB_TYPE_MEMORY_POOL, 24, kWanted},
           {EFI_HOB_TYPE_GUID_EXTENSION, 24, kWanted},
           {EFI_HOB_TYPE_GUID_EXTENSION, 24, kWanted}});
  EFI_HOB_GUID_TYPE* found = GetFirstGuidHob(&kWanted);
  ASSERT_NE(found, nullptr);
  // The match is the third record. The first has another name, the second has the right name but
  // is not a GUID HOB, and the fourth is a later duplicate.
  EXPECT_EQ(reinterpret_cast<UINT8*>(found) - reinterpret_cast<UINT8*>(hobs_.data()),
            static_cast<ptrdiff_t>(sizeof(EFI_HOB_HANDOFF_INFO_TABLE) + 2 * 24));
  EXPECT_EQ(GetFirstGuidHob(&gEfiGlobalVariableGuid), nullptr);
  EXPECT_EQ(GetFirstGuidHob(nullptr), nullptr);
}

// A list handed over by an earlier phase is walked within its own bounds:
// a record too short for its header, running past the end or of a length
// that puts the next record off its 8-byte alignment stops the walk.
TEST_F(FirmwareContextTest, StopsAtAMalformedRecord) {
  // Three lists put a good record in the slot after the bad one, so a walk that carried on could
  // find it. In the 0xFFF8 list the bad record itself has the wanted name, so its bounds must be
  // checked before its name is accepted.
  const std::vector<std::vector<Record>> lists = {
      {{EFI_HOB_TYPE_GUID_EXTENSION, 0, kOther}, {EFI_HOB_TYPE_GUID_EXTENSION, 24, kWanted}},
      {{EFI_HOB_TYPE_GUID_EXTENSION, 4, kOther}, {EFI_HOB_TYPE_GUID_EXTENSION, 24, kWanted}},
      {{EFI_HOB_TYPE_GUID_EXTENSION, 0xFFF8, kWanted}},
      {{EFI_HOB_TYPE_GUID_EXTENSION, 9, kOther}, {EFI_HOB_TYPE_GUID_EXTENSION, 24, kWanted}},
  };
  for (const std::vector<Record>& list : lists) {
    SCOPED_TRACE(list.front().length);
    publish(list);
    EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
  }
  // The record is well formed here; the list is refused because it doesn't begin with a hand-off
  // HOB.
  publish({{EFI_HOB_TYPE_GUID_EXTENSION, 24, kWanted}}, /*withHandoff=*/false);
  EXPECT_EQ(GetFirstGuidHob(&kWanted), nullptr);
}

TEST_F(FirmwareContextTest, FindsConfigurationTablesByExactGuid) {
  InitializeFirmwareContext();
  // A non-null start value shows that the lookup really writes the pointer, also when it resets it
  // to null on failure.
  VOID* table = reinterpret_cast<VOID*>(0x1);
  EXPECT_EQ(FindConfigurationTable(&gEfiDxeServicesTableGuid, &table), EFI_SUCCESS);
  EXPECT_EQ(table, gFirmwareContext.DxeServices);
  EFI_GUID nearMiss = gEfiDxeServicesTableGuid;
  // Flipping one bit in the last byte shows that the comparison covers the GUID to its end.
  nearMiss.Data4[7] ^= 1;
  EXPECT_EQ(FindConfigurationTable(&nearMiss, &table), EFI_NOT_FOUND);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(FindConfigurationTable(nullptr, &table), EFI_INVALID_PARAMETER);
}

int gNotifications = 0;
VOID EFIAPI CountNotification(EFI_EVENT, VOID*) { ++gNotifications; }

TEST_F(FirmwareContextTest, TheTextInputNotificationRunsAtOnceAndOnEveryInstallation) {
  gNotifications = 0;
  VOID* registration = nullptr;
  EFI_EVENT event = CreateTextInputExNotifyEvent(CountNotification, &registration);
  ASSERT_NE(event, nullptr);
  // Creating the event already ran the callback once, before this test installs its own protocol
  // instance.
  EXPECT_EQ(gNotifications, 1);
  EXPECT_NE(registration, nullptr);
  static EFI_SIMPLE_TEXT_INPUT_EX_PROTOCOL input{};
  EFI_HANDLE handle = nullptr;
  ASSERT_EQ(gBS->InstallProtocolInterface(&handle, &gEfiSimpleTextInputExProtocolGuid, EFI_NATIVE_INTERFACE, &input),
            EFI_SUCCESS);
  EXPECT_EQ(gNotifications, 2);
}

}  // namespace
