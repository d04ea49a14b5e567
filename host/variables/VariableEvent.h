#pragma once
// A SetVariable as the timeline keeps it: "variable-write" {name, guid,
// attributes, size, status, append?} and "variable-delete" {name, guid,
// attributes, status}; a name or GUID the caller did not give (or a name
// past the variable size) is null.

#include <optional>
#include <string>

#include <uefi/Base.h>

#include "host/machine/TimelineEvent.h"

namespace qx::host {

class VariableEvent final : public EventDetail {
 public:
  VariableEvent(std::optional<std::u16string> name, std::optional<EFI_GUID> guid, uint32_t attributes, size_t dataSize,
                bool isDelete, EFI_STATUS status)
      : name_(std::move(name)),
        guid_(guid),
        attributes_(attributes),
        dataSize_(dataSize),
        isDelete_(isDelete),
        status_(status) {}

  nlohmann::json fields() const override;
  // "BootOrder 8BE4DF61-... attributes 0x7, 4 bytes: EFI_SUCCESS",
  // "Boot0003 8BE4DF61-...: EFI_SUCCESS" for a delete.
  std::string summary() const override;
  uint64_t digest() const override;

 private:
  std::optional<std::u16string> name_;
  std::optional<EFI_GUID> guid_;
  uint32_t attributes_;
  size_t dataSize_;
  bool isDelete_;
  EFI_STATUS status_;
};

}  // namespace qx::host
