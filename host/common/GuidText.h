#pragma once
// GUIDs in the registry text form "8BE4DF61-93CA-11D2-AA0D-00E098032B8C".

#include <optional>
#include <string>
#include <string_view>

#include <uefi/Base.h>

namespace qx::host {

// Upper-case registry form, as the timeline and the machine description use.
std::string guidToText(const EFI_GUID& guid);

// Lower-case registry form, as Linux efivarfs file names use.
std::string guidToLowerText(const EFI_GUID& guid);

// Parses the registry form in either case; nullopt for anything else
// (wrong length, misplaced dashes, non-hex digits, braces).
std::optional<EFI_GUID> parseGuid(std::string_view text);

}  // namespace qx::host
