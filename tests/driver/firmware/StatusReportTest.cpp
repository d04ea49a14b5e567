/*
 * Sends status codes through the driver's reporting functions and checks what arrives at a
 * recorder tapped into the firmware protocol. Each test starts with a newly initialized context
 * and creates its recorder before the first report, because the driver keeps the protocol once it
 * has found it. Reports with a record are checked for their bytes, pool use and behavior at raised
 * task priority.
 */
#include "driver/firmware/StatusReport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "driver/firmware/FirmwareContext.h"
#include "driver/lib/DriverGlobals.h"
#include "tests/driver/firmware/StatusCodeRecorder.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::test::StatusCodeRecorder;

class StatusReportTest : public qx::test::DriverFixture {
 protected:
  void SetUp() override { InitializeFirmwareContext(); }
};

TEST_F(StatusReportTest, ReportsProgressAndErrorCodesAsTheDriver) {
  StatusCodeRecorder recorder;
  EXPECT_EQ(ReportStatus(EFI_PROGRESS_CODE, BdsCheckpointEntry, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ReportStatus(BdsMinorErrorCode, BdsBootOptionLoadError, nullptr), EFI_SUCCESS);
  ASSERT_EQ(recorder.codes().size(), 2u);
  EXPECT_EQ(recorder.codes()[0].type, EFI_PROGRESS_CODE);
  EXPECT_EQ(recorder.codes()[0].value, 0xF0F070B0u);
  EXPECT_EQ(recorder.codes()[0].instance, 0u);
  EXPECT_EQ(recorder.codes()[0].caller, BdsDriverGuid);
  // The severity stays in the upper bits of the type, above the error code value 2.
  EXPECT_EQ(recorder.codes()[1].type, 0x40000002u);
  EXPECT_TRUE(recorder.codes()[1].data.empty());
}

TEST_F(StatusReportTest, NeverSendsDebugCodes) {
  StatusCodeRecorder recorder;
  // The refusal depends on the type alone, as the recorder has made the protocol available.
  EXPECT_EQ(ReportStatus(EFI_DEBUG_CODE, 0x1234, nullptr), EFI_UNSUPPORTED);
  EXPECT_TRUE(recorder.codes().empty());
}

// LocateProtocol that finds no status-code protocol the first time it is
// asked, as before the status-code driver is dispatched.
EFI_LOCATE_PROTOCOL gRealLocateProtocol = nullptr;
int gStatusCodeLookups = 0;

EFI_STATUS EFIAPI LocateLateStatusCode(const EFI_GUID* Protocol, VOID* Registration, VOID** Interface) {
  // The counter moves only for the status code GUID, since the comparison before it
  // short-circuits. Other lookups go straight to the real function.
  if (*Protocol == gEfiStatusCodeRuntimeProtocolGuid && ++gStatusCodeLookups == 1) {
    *Interface = nullptr;
    return EFI_NOT_FOUND;
  }
  return gRealLocateProtocol(Protocol, Registration, Interface);
}

TEST_F(StatusReportTest, LooksForTheProtocolAgainUntilItIsFoundAndThenKeepsIt) {
  // The recorder looks up the protocol too, so it has to exist before the replacement starts
  // counting.
  StatusCodeRecorder recorder;
  gRealLocateProtocol = gBS->LocateProtocol;
  gStatusCodeLookups = 0;
  gBS->LocateProtocol = LocateLateStatusCode;
  EXPECT_EQ(ReportStatus(EFI_PROGRESS_CODE, BdsCheckpointEntry, nullptr), EFI_UNSUPPORTED);
  EXPECT_EQ(ReportStatus(EFI_PROGRESS_CODE, BdsCheckpointBootCycle, nullptr), EFI_SUCCESS);
  EXPECT_EQ(ReportStatus(EFI_PROGRESS_CODE, BdsCheckpointBootCycle, nullptr), EFI_SUCCESS);
  gBS->LocateProtocol = gRealLocateProtocol;
  // The first report looks and fails, the second looks and succeeds, and the third uses the kept
  // pointer.
  EXPECT_EQ(gStatusCodeLookups, 2);
  // The report made before the protocol was found is dropped and not sent later.
  EXPECT_EQ(recorder.values(EFI_PROGRESS_CODE), (std::vector<EFI_STATUS_CODE_VALUE>{0xF0F070B9, 0xF0F070B9}));
}

// The record travels behind a 20-byte header on the stack up to 492 bytes,
// in pool memory beyond; both give the listener the same bytes.
TEST_F(StatusReportTest, CarriesTheRecordBehindItsHeaderWhateverItsSize) {
  StatusCodeRecorder recorder;
  // The sizes 492 and 493 lie on either side of the stack limit.
  for (size_t size :
       {size_t{0}, size_t{48}, StatusCodeMaxStackRecordSize, StatusCodeMaxStackRecordSize + 1, size_t{70000}}) {
    SCOPED_TRACE(size);
    recorder.clear();
    std::vector<uint8_t> record(size);
    // Multiplying by 7 gives a pattern that repeats only after 256 bytes, so a shifted copy would
    // show.
    for (size_t i = 0; i < size; ++i) record[i] = static_cast<uint8_t>(i * 7);
    size_t buffersBefore = poolBuffersInUse();
    ASSERT_EQ(ReportStatusWithData(record.data(), record.size()), EFI_SUCCESS);
    EXPECT_EQ(poolBuffersInUse(), buffersBefore);
    ASSERT_EQ(recorder.codes().size(), 1u);
    const qx::test::RecordedStatusCode& code = recorder.codes()[0];
    EXPECT_EQ(code.type, EFI_ERROR_CODE);
    EXPECT_EQ(code.value, 0x03058002u);
    // Size is a 16-bit field: a longer record is announced truncated.
    size_t announced = size & 0xFFFF;
    // For 70000 bytes the announced size is 70000 - 65536 = 4464, so the listener sees 4484 bytes
    // with the header.
    ASSERT_EQ(code.data.size(), StatusCodeDataHeaderSize + announced);
    EXPECT_EQ(code.data[0] | code.data[1] << 8, 20);
    EXPECT_EQ(static_cast<size_t>(code.data[2] | code.data[3] << 8), announced);
    // The GUID follows two 16-bit fields, header size and record size, and ends where the record
    // begins at offset 20.
    EXPECT_EQ(std::memcmp(code.data.data() + 4, &SetVariableFailureDataGuid, sizeof(EFI_GUID)), 0);
    EXPECT_TRUE(std::equal(record.begin(), record.begin() + announced, code.data.begin() + 20));
  }
}

TEST_F(StatusReportTest, RefusesPoolMemoryAboveNotifyLevel) {
  StatusCodeRecorder recorder;
  // One byte over the stack limit forces the pool path, and the firmware permits pool allocation
  // only up to TPL_NOTIFY.
  std::vector<uint8_t> record(StatusCodeMaxStackRecordSize + 1);
  EFI_TPL previous = gBS->RaiseTPL(TPL_HIGH_LEVEL);
  EFI_STATUS status = ReportStatusWithData(record.data(), record.size());
  gBS->RestoreTPL(previous);
  EXPECT_EQ(status, EFI_OUT_OF_RESOURCES);

  previous = gBS->RaiseTPL(TPL_NOTIFY);
  status = ReportStatusWithData(record.data(), record.size());
  gBS->RestoreTPL(previous);
  EXPECT_EQ(status, EFI_SUCCESS);
  // One code in total shows that the refused attempt above reported nothing.
  EXPECT_EQ(recorder.codes().size(), 1u);
}

TEST_F(StatusReportTest, ReportsNothingWhenThePoolIsExhausted) {
  StatusCodeRecorder recorder;
  // At 600 bytes the record exceeds the 492-byte stack limit, so the failing allocation is
  // reached.
  std::vector<uint8_t> record(600);
  failNthAllocation(1);
  EXPECT_EQ(ReportStatusWithData(record.data(), record.size()), EFI_OUT_OF_RESOURCES);
  EXPECT_TRUE(recorder.codes().empty());
}

}  // namespace
