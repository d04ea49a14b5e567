/*
 * Exercises the helpers that append texts to a dialog's arrays: plain lines, looked up by list
 * GUID or by handle, and message and button records that hold the address of their text. An append
 * looks the string up in the HII database, stores a pool-allocated entry at the current count and
 * raises the count only on success. The warning list is therefore registered before each test.
 * Entries belong to the caller, so the tests free what they appended, and the record tests also
 * compare the number of pool buffers in use.
 */
#include "driver/ui/DialogLines.h"

#include <gtest/gtest.h>

#include <cstring>

#include <qx/DialogServices.h>

#include "driver/lib/PoolMemory.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"
#include "tests/driver/ui/HiiStringsFixture.h"

namespace {

class DialogLinesTest : public qx::test::HiiStringsFixture {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without the list.
    ASSERT_NE(RegisterStringPackages(&TpmWarningStringsGuid, nullptr, TpmWarningStrings, nullptr), nullptr);
  }
};

// Reads the text address out of a raw record. It is stored as 64 bits, and memcpy is used because
// record + offset need not be aligned for a uint64_t.
const CHAR16* textAt(const UINT8* record, size_t offset) {
  uint64_t address = 0;
  std::memcpy(&address, record + offset, sizeof address);
  return reinterpret_cast<const CHAR16*>(static_cast<uintptr_t>(address));
}

bool allZero(const UINT8* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

TEST_F(DialogLinesTest, ListLinesFillUpToTheCapacity) {
  setPlatformLang("de-DE");
  CHAR16* lines[4] = {};
  // Never dereferenced; it only marks an entry so that a stray write to it can be seen.
  CHAR16* sentinel = reinterpret_cast<CHAR16*>(0x1);
  UINTN count = 0;
  EXPECT_EQ(AppendListLine(lines, &count, 2, 3, &TpmWarningStringsGuid), EFI_SUCCESS);
  EXPECT_EQ(AppendListLine(lines, &count, 4, 3, &TpmWarningStringsGuid), EFI_SUCCESS);
  // A failed lookup uses up no entry: count stays 2, and the later append of id 5 lands in
  // lines[2].
  EXPECT_EQ(AppendListLine(lines, &count, 9, 3, &TpmWarningStringsGuid), EFI_NOT_FOUND);
  EXPECT_EQ(lines[2], nullptr);
  EXPECT_EQ(AppendListLine(lines, &count, 2, 3, &TpmPpStringsGuid), EFI_NOT_FOUND) << "list not registered";
  EXPECT_EQ(AppendListLine(lines, &count, 5, 3, &TpmWarningStringsGuid), EFI_SUCCESS);
  lines[3] = sentinel;
  // The array has four entries but the stated capacity is 3, so this append must stop at the
  // capacity and leave the fourth alone.
  EXPECT_EQ(AppendListLine(lines, &count, 2, 3, &TpmWarningStringsGuid), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(lines[3], sentinel) << "the entry at Count is untouched";
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(lines[0]), u"TPM-Warnung");
  EXPECT_EQ(std::u16string(lines[1]), u"OK");
  EXPECT_EQ(std::u16string(lines[2]), u" ");

  // The array is full at this point, yet bad arguments are reported as such, so they are checked
  // before the capacity. A capacity of 0 also counts as a bad argument, not as a full array.
  EXPECT_EQ(AppendListLine(nullptr, &count, 2, 3, &TpmWarningStringsGuid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AppendListLine(lines, nullptr, 2, 3, &TpmWarningStringsGuid), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AppendListLine(lines, &count, 2, 3, nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(AppendListLine(lines, &count, 2, 0, &TpmWarningStringsGuid), EFI_INVALID_PARAMETER);
  for (UINTN i = 0; i < count; ++i) FreePool(lines[i]);
}

TEST_F(DialogLinesTest, HandleLinesHoldTwoAndFallBackToEnglish) {
  EFI_HII_HANDLE tpm = RegisterStringPackages(&TpmPpStringsGuid, nullptr, TpmPpStrings, nullptr);
  ASSERT_NE(tpm, nullptr);
  setPlatformLang("da-DA");
  CHAR16* lines[3] = {};
  UINTN count = 0;
  EXPECT_EQ(AppendHandleLine(lines, &count, 45, 99, tpm), EFI_SUCCESS) << "Danish lacks id 45";
  EXPECT_EQ(AppendHandleLine(lines, &count, 1, 0, tpm), EFI_SUCCESS);
  EXPECT_EQ(AppendHandleLine(lines, &count, 1, 99, tpm), EFI_OUT_OF_RESOURCES) << "capacity 2, whatever is passed";
  // The full array is reported before the null handle is looked at.
  EXPECT_EQ(AppendHandleLine(lines, &count, 1, 99, nullptr), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(std::u16string(lines[0]), u"确认启用TPM, 按 “+”。 ");
  EXPECT_EQ(std::u16string(lines[1]), u"Dansk");
  EXPECT_EQ(lines[2], nullptr);
  count = 0;
  // Passing lines + 2 with a count of 0 makes lines[2] the target. Id 47 is missing in Danish and
  // in English, so the fallback finds nothing either.
  EXPECT_EQ(AppendHandleLine(lines + 2, &count, 47, 0, tpm), EFI_NOT_FOUND);
  FreePool(lines[0]);
  FreePool(lines[1]);
}

TEST_F(DialogLinesTest, MessageAndButtonRecordsHaveTheirLayout) {
  size_t before = poolBuffersInUse();
  UINT8* records[3] = {};
  UINTN count = 0;
  ASSERT_EQ(AppendMessageRecord(records, &count, 3, 2, &TpmWarningStringsGuid), EFI_SUCCESS);
  // Everything in front of the text address must be zero.
  EXPECT_TRUE(allZero(records[0], MessageLineTextOffset));
  EXPECT_EQ(std::u16string(textAt(records[0], MessageLineTextOffset)),
            u"The TPM configuration could not be changed because one of the following features is currently enabled:");
  EXPECT_EQ(AppendMessageRecord(records, &count, 6, 2, &TpmWarningStringsGuid), EFI_NOT_FOUND)
      << "an id no language has";
  EXPECT_EQ(records[1], nullptr);
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(AppendMessageRecord(records, &count, 5, 2, &TpmWarningStringsGuid), EFI_SUCCESS);
  EXPECT_EQ(AppendMessageRecord(records, &count, 5, 2, &TpmWarningStringsGuid), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(AppendMessageRecord(records, nullptr, 5, 2, &TpmWarningStringsGuid), EFI_INVALID_PARAMETER);

  UINT8* buttons[2] = {};
  UINTN buttonCount = 0;
  EXPECT_EQ(AppendButtonRecord(buttons, &buttonCount, 9, &TpmWarningStringsGuid), EFI_NOT_FOUND);
  EXPECT_EQ(buttons[0], nullptr);
  ASSERT_EQ(AppendButtonRecord(buttons, &buttonCount, 4, &TpmWarningStringsGuid), EFI_SUCCESS);
  EXPECT_EQ(buttonCount, 1u);
  EXPECT_EQ(std::u16string(textAt(buttons[0], MessageButtonTextOffset)), u"OK");
  EXPECT_TRUE(allZero(buttons[0] + 8, 8));
  // The array has room for two, but the helper takes no capacity and stops at one.
  EXPECT_EQ(AppendButtonRecord(buttons, &buttonCount, 4, &TpmWarningStringsGuid), EFI_OUT_OF_RESOURCES)
      << "one button only";

  FreeMessageRecords(records, count);
  FreeButtonRecords(buttons, buttonCount);
  EXPECT_EQ(records[0], nullptr);
  EXPECT_EQ(buttons[0], nullptr);
  // A null array is accepted even with a count that is not zero.
  FreeMessageRecords(nullptr, 3);
  // The balance also covers the appends that failed above, not just the records freed here.
  EXPECT_EQ(poolBuffersInUse(), before);
}

TEST_F(DialogLinesTest, RunningOutOfPoolLeavesNoRecordBehind) {
  size_t before = poolBuffersInUse();
  // Starts as a non-null marker so the test can see that a failed allocation sets the entry to
  // null, unlike a full array, whose entry is left alone.
  UINT8* records[2] = {reinterpret_cast<UINT8*>(0x1), nullptr};
  UINTN count = 0;
  failNthAllocation(1);
  EXPECT_EQ(AppendMessageRecord(records, &count, 2, 2, &TpmWarningStringsGuid), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(records[0], nullptr);
  UINT8* buttons[1] = {};
  failNthAllocation(1);
  // count is still 0 here because the failed message append did not raise it. Had it become 1, the
  // full array would give this same status, which is why count is checked afterwards.
  EXPECT_EQ(AppendButtonRecord(buttons, &count, 4, &TpmWarningStringsGuid), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(poolBuffersInUse(), before);
}

}  // namespace
