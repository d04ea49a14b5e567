#pragma once
// The two platform SMM handlers the driver talks to, answering from the
// machine description: the platform-data handler (function 4) and the
// record service (function 3), in the request formats of
// include/qx/SmmCommunicationRegion.h. A request they cannot read (a
// message too short, another function) is left as it is, so its preset
// status stands.

#include <vector>

#include "host/smm/SmmServices.h"

namespace qx::host::smm {

// Answers with `answer`: EFI_BUFFER_TOO_SMALL (and the size) when the
// request's data buffer is smaller than the answer, EFI_ACCESS_DENIED when it
// lies outside the regions, else the data copied in, the size and the status.
SmmServices::Handler platformDataHandler(SmmSettings::Answer answer);

// Answers a record request with the record of that GUID: EFI_NOT_FOUND (size
// 0) for a GUID it does not hold, otherwise as platformDataHandler.
SmmServices::Handler recordServiceHandler(std::vector<SmmSettings::Record> records);

}  // namespace qx::host::smm
