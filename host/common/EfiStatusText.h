#pragma once
// EFI_STATUS values as the names the UEFI specification gives them
// ("EFI_NOT_FOUND"), for the timeline, the machine description and messages.

#include <optional>
#include <string>
#include <string_view>

#include <uefi/Base.h>

namespace qx::host {

// The UEFI name of a status, or "0x" and 16 upper-case hex digits
// for a value that has none (OEM and reserved codes).
std::string statusName(EFI_STATUS status);

// The inverse of statusName: a name ("EFI_LOAD_ERROR") or a hexadecimal value
// ("0x8000000000000001"); nullopt for anything else.
std::optional<EFI_STATUS> parseStatus(std::string_view text);

}  // namespace qx::host
