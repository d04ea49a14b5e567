/*
 * Checks that the variable writers hand back the status of the write and, when it fails, send one
 * status code that carries the whole attempt. The tests write through the fixture's variable
 * store, make a chosen write or allocation fail, and look at what the recorder caught. The record
 * is compared by byte offset, so its layout is part of what these tests fix.
 */
#include "driver/firmware/VariableReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/firmware/FirmwareContext.h"
#include "driver/firmware/StatusReport.h"
#include "tests/driver/firmware/StatusCodeRecorder.h"
#include "tests/support/DriverFixture.h"

namespace {

constexpr EFI_GUID kVendor = {0x51E2B7C4, 0x1D0A, 0x4F6E, {0x9B, 0x33, 0x7A, 0x10, 0xC4, 0x5E, 0x82, 0x0D}};

class VariableReportTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { InitializeFirmwareContext(); }
  qx::test::StatusCodeRecorder recorder_;
};

// Shifts the bytes in from the highest down, so bytes[offset] ends up lowest and no alignment is
// needed. Eight bytes must exist from offset on, as the index is not checked.
uint64_t ReadLe64(const std::vector<uint8_t>& bytes, size_t offset) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = value << 8 | bytes[offset + i];
  return value;
}

TEST_F(VariableReportTest, AWriteThatSucceedsIsNotReported) {
  const uint8_t data[] = {1, 2, 3};
  EXPECT_EQ(SetVariableAndReportOnError(u"Fine", &kVendor, 0x7, sizeof(data), data), EFI_SUCCESS);
  EXPECT_EQ(variable(u"Fine", kVendor), std::vector<uint8_t>(data, data + 3));
  EXPECT_TRUE(recorder_.codes().empty());
}

TEST_F(VariableReportTest, AFailedWriteIsReportedWithTheWholeAttempt) {
  const uint8_t data[] = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE};
  failNthVariableWrite(1, EFI_DEVICE_ERROR);
  EXPECT_EQ(SetVariableAndReportOnError(u"Abc", &kVendor, 0x7, sizeof(data), data), EFI_DEVICE_ERROR);
  EXPECT_FALSE(variable(u"Abc", kVendor));

  // Must stop the test on failure, because the next line takes the first element.
  ASSERT_EQ(recorder_.codes().size(), 1u);
  const qx::test::RecordedStatusCode& code = recorder_.codes()[0];
  EXPECT_EQ(code.type, EFI_ERROR_CODE);
  EXPECT_EQ(code.value, 0x03058002u);
  const size_t nameSize = 8;  // "Abc" and its NUL
  // 20 bytes ahead of the record, 48 of fixed fields, 8 of name (four characters of two bytes) and
  // 5 of data make 81, with no padding between name and data.
  ASSERT_EQ(code.data.size(), 20 + 48 + nameSize + sizeof(data));
  // Dropping the first 20 bytes makes the offsets below count from the vendor GUID.
  std::vector<uint8_t> record(code.data.begin() + 20, code.data.end());
  EXPECT_EQ(std::memcmp(record.data(), &kVendor, 16), 0);
  EXPECT_EQ(ReadLe64(record, 16), nameSize);
  EXPECT_EQ(ReadLe64(record, 24), sizeof(data));
  EXPECT_EQ(ReadLe64(record, 32), EFI_DEVICE_ERROR);
  EXPECT_EQ(record[40] | record[41] << 8 | record[42] << 16 | record[43] << 24, 0x7);
  EXPECT_EQ(std::memcmp(record.data() + 48, u"Abc", nameSize), 0);
  EXPECT_EQ(std::memcmp(record.data() + 48 + nameSize, data, sizeof(data)), 0);
}

TEST_F(VariableReportTest, TheGlobalWriterUsesTheGlobalNamespaceAndAttributes) {
  const uint8_t data[] = {0x01, 0x00};
  EXPECT_EQ(SetGlobalVariableAndReportOnError(u"Timeout", sizeof(data), data), EFI_SUCCESS);
  // The caller passes neither GUID nor attributes, so finding the variable here with 0x7 shows
  // that the writer supplied both.
  EXPECT_EQ(variableAttributes(u"Timeout", gEfiGlobalVariableGuid), 0x7u);

  // The count starts at this call, so the earlier good write does not use it up. That write
  // reported nothing either, which leaves exactly one code below.
  failNthVariableWrite(1, EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(SetGlobalVariableAndReportOnError(u"Timeout", sizeof(data), data), EFI_OUT_OF_RESOURCES);
  ASSERT_EQ(recorder_.codes().size(), 1u);
  EXPECT_EQ(std::memcmp(recorder_.codes()[0].data.data() + 20, &gEfiGlobalVariableGuid, 16), 0);
}

// The report is best effort: without memory for the record the write's
// own status still comes back and nothing else breaks.
TEST_F(VariableReportTest, NoMemoryForTheRecordOnlySkipsTheReport) {
  const uint8_t data[] = {1};
  failNthVariableWrite(1, EFI_DEVICE_ERROR);
  // Both failures are armed before the call: the write fails first, and then the allocation for
  // its record.
  failNthAllocation(1);
  EXPECT_EQ(SetVariableAndReportOnError(u"Abc", &kVendor, 0x7, sizeof(data), data), EFI_DEVICE_ERROR);
  EXPECT_TRUE(recorder_.codes().empty());
}

}  // namespace
