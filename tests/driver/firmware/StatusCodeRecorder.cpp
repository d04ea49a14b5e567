/*
 * Records status codes by putting its own function into the firmware's status code protocol, then
 * passing each call on to the function it replaced. The record and the forwarding pointer are
 * globals, because the firmware calls a plain function with no object attached. Constructing a
 * recorder resets them, so only one can be used at a time.
 */
#include "tests/driver/firmware/StatusCodeRecorder.h"

#include <gtest/gtest.h>

#include "driver/lib/DriverGlobals.h"

namespace qx::test {

namespace {

std::vector<RecordedStatusCode> gRecorded;
EFI_REPORT_STATUS_CODE gForward = nullptr;

EFI_STATUS EFIAPI RecordStatusCode(EFI_STATUS_CODE_TYPE Type, EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                   const EFI_GUID* CallerId, EFI_STATUS_CODE_DATA* Data) {
  RecordedStatusCode code{Type, Value, Instance, CallerId != nullptr ? *CallerId : EFI_GUID{}, {}};
  if (Data != nullptr) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(Data);
    // The header states both lengths, so a 20-byte header with a 48-byte record copies 68 bytes.
    code.data.assign(bytes, bytes + Data->HeaderSize + Data->Size);
  }
  gRecorded.push_back(code);
  return gForward != nullptr ? gForward(Type, Value, Instance, CallerId, Data) : EFI_SUCCESS;
}

EFI_STATUS_CODE_RUNTIME_PROTOCOL gRecorder = {RecordStatusCode};

}  // namespace

StatusCodeRecorder::StatusCodeRecorder() {
  gRecorded.clear();
  gForward = nullptr;
  VOID* installed = nullptr;
  if (EFI_ERROR(gBS->LocateProtocol(&gEfiStatusCodeRuntimeProtocolGuid, nullptr, &installed))) {
    EFI_HANDLE handle = nullptr;
    EXPECT_EQ(
        gBS->InstallProtocolInterface(&handle, &gEfiStatusCodeRuntimeProtocolGuid, EFI_NATIVE_INTERFACE, &gRecorder),
        EFI_SUCCESS);
    return;
  }
  tapped_ = static_cast<EFI_STATUS_CODE_RUNTIME_PROTOCOL*>(installed);
  // The old function must be saved before it is replaced, or forwarding would call the recorder
  // itself.
  gForward = tapped_->ReportStatusCode;
  tapped_->ReportStatusCode = RecordStatusCode;
}

StatusCodeRecorder::~StatusCodeRecorder() {
  if (tapped_ != nullptr) tapped_->ReportStatusCode = gForward;
  gForward = nullptr;
  gRecorded.clear();
}

// The reference is to the live list: a later report may move its elements, and clear() empties it.
const std::vector<RecordedStatusCode>& StatusCodeRecorder::codes() const { return gRecorded; }

std::vector<EFI_STATUS_CODE_VALUE> StatusCodeRecorder::values(EFI_STATUS_CODE_TYPE type) const {
  std::vector<EFI_STATUS_CODE_VALUE> found;
  for (const RecordedStatusCode& code : gRecorded) {
    // Asking for plain error codes also finds 0x40000002, because the severity bits are masked
    // off. Asking for 0x40000002 finds that exact type only.
    bool match =
        (type & ~EFI_STATUS_CODE_TYPE_MASK) != 0 ? code.type == type : (code.type & EFI_STATUS_CODE_TYPE_MASK) == type;
    if (match) found.push_back(code.value);
  }
  return found;
}

void StatusCodeRecorder::clear() { gRecorded.clear(); }

}  // namespace qx::test
