// Short names of the event groups the timeline shows ("ready-to-boot").
#pragma once

#include <string_view>

#include <uefi/Base.h>

namespace qx::host {

// The name of a UEFI or PI event group, or an empty view for other groups.
std::string_view eventGroupName(const EFI_GUID& group);

}  // namespace qx::host
