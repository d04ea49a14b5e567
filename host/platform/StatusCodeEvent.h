#pragma once
// A reported status code as the timeline keeps it: "status-code" {type,
// value, type_name, value_name (when the code has a name), data_size,
// instance, caller_id?, data_type?}. The names are looked up when the
// fields are read.

#include <optional>

#include <uefi/Protocol/StatusCode.h>

#include "host/machine/TimelineEvent.h"

namespace qx::host {

class StatusCodeEvent final : public EventDetail {
 public:
  struct Data {
    EFI_GUID type;
    uint16_t size;  // as the caller's header gives it
  };

  StatusCodeEvent(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value, UINT32 instance,
                  std::optional<EFI_GUID> callerId, std::optional<Data> data)
      : type_(type), value_(value), instance_(instance), callerId_(callerId), data_(data) {}

  EFI_STATUS_CODE_TYPE type() const { return type_; }
  EFI_STATUS_CODE_VALUE value() const { return value_; }

  nlohmann::json fields() const override;
  // "progress 0xF0F070B0 entry checkpoint", "... (12 bytes of data)".
  std::string summary() const override;
  uint64_t digest() const override;

 private:
  EFI_STATUS_CODE_TYPE type_;
  EFI_STATUS_CODE_VALUE value_;
  UINT32 instance_;
  std::optional<EFI_GUID> callerId_;
  std::optional<Data> data_;
};

}  // namespace qx::host
