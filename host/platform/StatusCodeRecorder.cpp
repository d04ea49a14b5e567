/*
 * Turns each reported status code into an event on the timeline. Callers use one static protocol
 * table whose function finds the recorder kept by the entered firmware and passes the arguments on
 * to report(). The lookup is repeated on every call, so the table itself holds no pointer to a
 * recorder.
 */
#include "host/platform/StatusCodeRecorder.h"

#include <cstring>
#include <memory>
#include <optional>

#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"
#include "host/platform/StatusCodeEvent.h"

namespace qx::host {

namespace {

// The protocol has no This: the recorder is the one of the running power-on.
EFI_STATUS EFIAPI reportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                   const EFI_GUID* callerId, EFI_STATUS_CODE_DATA* data) {
  StatusCodeRecorder* recorder = Firmware::enter().kept<StatusCodeRecorder>();
  // With no recorder kept, the call fails and nothing is recorded.
  if (recorder == nullptr) return EFI_DEVICE_ERROR;
  return recorder->report(type, value, instance, callerId, data);
}

EFI_STATUS_CODE_RUNTIME_PROTOCOL gStatusCodeProtocol{reportStatusCode};

}  // namespace

StatusCodeRecorder::StatusCodeRecorder(Firmware& firmware) : firmware_(firmware) {}

EFI_STATUS_CODE_RUNTIME_PROTOCOL* StatusCodeRecorder::protocol() { return &gStatusCodeProtocol; }

void StatusCodeRecorder::install() {
  EFI_HANDLE handle = nullptr;
  firmware_.handles().installProtocol(&handle, gEfiStatusCodeRuntimeProtocolGuid, protocol());
}

EFI_STATUS StatusCodeRecorder::report(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                      const EFI_GUID* callerId, const EFI_STATUS_CODE_DATA* data) {
  // Stays empty when the caller passes no data, which keeps that case apart from data whose Size
  // is 0.
  std::optional<StatusCodeEvent::Data> header;
  if (data != nullptr) {
    // Only the fixed header is read: Size describes the caller's data, which may lie.
    StatusCodeEvent::Data read{};
    // Copying bytes by offset also works for a structure that is not aligned.
    std::memcpy(&read.size, reinterpret_cast<const uint8_t*>(data) + offsetof(EFI_STATUS_CODE_DATA, Size), 2);
    std::memcpy(&read.type, reinterpret_cast<const uint8_t*>(data) + offsetof(EFI_STATUS_CODE_DATA, Type),
                sizeof read.type);
    header = read;
  }
  std::optional<EFI_GUID> caller;
  // Copied by value, so the event does not depend on the caller's pointer.
  if (callerId != nullptr) caller = *callerId;
  firmware_.timeline().record("status-code", std::make_shared<StatusCodeEvent>(type, value, instance, caller, header));
  return EFI_SUCCESS;
}

}  // namespace qx::host
