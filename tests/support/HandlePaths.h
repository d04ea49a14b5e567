#pragma once
// Finding handles of a handle database by their device paths, in the text
// form the machine prints.

#include <string>
#include <vector>

#include <uefi/Uefi.h>

#include "host/core/HandleDatabase.h"

namespace qx::test {

// The text of the handle's device path, "<no path>" without one.
std::string handlePathText(const host::HandleDatabase& handles, EFI_HANDLE handle);

// The paths of the handles carrying `protocol`, in handle order.
std::vector<std::string> pathsWith(const host::HandleDatabase& handles, const EFI_GUID& protocol);

// The handle whose device path reads as `text` (any text form); nullptr when none does.
EFI_HANDLE handleAtPath(const host::HandleDatabase& handles, const std::string& text);

}  // namespace qx::test
