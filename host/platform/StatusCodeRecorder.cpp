#include "host/platform/StatusCodeRecorder.h"

#include <cstdio>
#include <cstring>

#include "host/common/GuidText.h"
#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"
#include "host/platform/StatusCodeNames.h"

namespace qx::host {

namespace {

// The protocol has no This: the recorder is the one of the running power-on.
EFI_STATUS EFIAPI reportStatusCode(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                   const EFI_GUID* callerId, EFI_STATUS_CODE_DATA* data) {
  StatusCodeRecorder* recorder = Firmware::enter().kept<StatusCodeRecorder>();
  if (recorder == nullptr) return EFI_DEVICE_ERROR;
  return recorder->report(type, value, instance, callerId, data);
}

EFI_STATUS_CODE_RUNTIME_PROTOCOL gStatusCodeProtocol{reportStatusCode};

const char* kindWord(EFI_STATUS_CODE_TYPE type) {
  switch (type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE: return "progress";
    case EFI_ERROR_CODE: return "error";
    case EFI_DEBUG_CODE: return "debug";
    default: return "status";
  }
}

}  // namespace

StatusCodeRecorder::StatusCodeRecorder(Firmware& firmware) : firmware_(firmware) {}

EFI_STATUS_CODE_RUNTIME_PROTOCOL* StatusCodeRecorder::protocol() { return &gStatusCodeProtocol; }

void StatusCodeRecorder::install() {
  EFI_HANDLE handle = nullptr;
  firmware_.handles().installProtocol(&handle, gEfiStatusCodeRuntimeProtocolGuid, protocol());
}

EFI_STATUS StatusCodeRecorder::report(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                                      const EFI_GUID* callerId, const EFI_STATUS_CODE_DATA* data) {
  nlohmann::json fields = {{"type", type}, {"value", value}, {"type_name", statusCodeTypeName(type)}};
  const auto name = statusCodeValueName(type, value);
  if (name) fields["value_name"] = *name;
  uint16_t dataSize = 0;
  if (data != nullptr) {
    // Only the fixed header is read: Size describes the caller's data, which may lie.
    std::memcpy(&dataSize, reinterpret_cast<const uint8_t*>(data) + offsetof(EFI_STATUS_CODE_DATA, Size), 2);
    EFI_GUID dataType;
    std::memcpy(&dataType, reinterpret_cast<const uint8_t*>(data) + offsetof(EFI_STATUS_CODE_DATA, Type),
                sizeof dataType);
    fields["data_type"] = guidToText(dataType);
  }
  fields["data_size"] = dataSize;
  fields["instance"] = instance;
  if (callerId != nullptr) fields["caller_id"] = guidToText(*callerId);

  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", value);
  std::string summary = std::string(kindWord(type)) + " " + code;
  if (name) summary += " " + *name;
  if (dataSize != 0) summary += " (" + std::to_string(dataSize) + " bytes of data)";
  firmware_.timeline().record("status-code", std::move(fields), std::move(summary));
  return EFI_SUCCESS;
}

}  // namespace qx::host
