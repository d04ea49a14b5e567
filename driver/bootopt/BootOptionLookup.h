// Finding the stored Boot#### variable that holds a given boot option.
#pragma once

#include <uefi/Uefi.h>

#include "driver/bootopt/LoadOption.h"

// The number of a stored Boot#### option with the same description, file
// path, optional data (type and attributes are not compared): first the
// option's own number, when it has one, then every option BootOrder lists.
// LoadOptionNumberUnassigned when none matches or Option is NULL.
UINTN FindBootOptionNumber(const BDS_LOAD_OPTION *Option);
