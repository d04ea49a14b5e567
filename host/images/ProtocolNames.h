#pragma once
// Names of the UEFI protocols a loader may ask for, by GUID, for reports of
// what it asked and the host lacks.

#include <string>

#include <uefi/Base.h>

namespace qx::host {

// "EFI_RNG_PROTOCOL"; empty for a GUID not in the table.
std::string protocolName(const EFI_GUID& protocol);

}  // namespace qx::host
