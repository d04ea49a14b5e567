// Parked copies of boot options: the complete data of a Boot#### variable
// kept as "Boot########" (eight upper-case hexadecimal digits) in the platform
// namespace, apart from the live options. A parked copy is read back with
// VariableToLoadOption, which gives it OptionNumber 0; callers set the number
// they want before writing it again.
#pragma once

#include <uefi/Uefi.h>

#include "driver/lib/BdsCompiler.h"

// Copies the data of Boot#### (low 16 bits of SourceNumber) to the parked
// copy of ParkNumber with attributes 0x7. Returns the read status when the
// source cannot be read (EFI_NOT_FOUND when absent, EFI_OUT_OF_RESOURCES when
// the pool is exhausted), otherwise the write status (a failure is reported as
// a status code).
BDS_NODISCARD EFI_STATUS ParkBootOption(UINTN SourceNumber, UINTN ParkNumber);

// Writes the parked copy of Number back as its Boot#### (attributes 0x7);
// the copy itself stays. The read status when there is no readable copy
// (EFI_NOT_FOUND when absent), otherwise the write status (a failure is
// reported as a status code).
BDS_NODISCARD EFI_STATUS RestoreParkedBootOption(UINTN Number);
