#pragma once
// Names of status codes for the timeline: the code types, the PI codes by
// class, subclass and operation, and this firmware's own checkpoints and OEM
// values.

#include <uefi/Protocol/StatusCode.h>

#include <optional>
#include <string>

namespace qx::host {

// "EFI_PROGRESS_CODE", "EFI_ERROR_CODE|EFI_ERROR_MINOR", "EFI_DEBUG_CODE", or
// "0x..." for a type of no known kind.
std::string statusCodeTypeName(EFI_STATUS_CODE_TYPE type);

// The name of a code value as reported with this type, or nullopt when it
// has none: "EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT", "entry checkpoint",
// "EFI_SW_PC_LOAD (EFI_SOFTWARE_DXE_CORE)".
std::optional<std::string> statusCodeValueName(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value);

}  // namespace qx::host
