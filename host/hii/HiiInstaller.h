// The HII database and string protocols of a power-on.
#pragma once

namespace qx::host {

class Firmware;
class Machine;

namespace hii {
class HiiDatabase;
}

// Installs EFI_HII_DATABASE_PROTOCOL and EFI_HII_STRING_PROTOCOL on one new
// handle, over an empty database. Called once per power-on, before the
// driver is loaded. Registrations and removals are recorded on the timeline
// ("hii-register", "hii-remove").
void installHii(Firmware& firmware, Machine& machine);

// The database installHii gave this power-on (for tests and tools that look
// at what the driver registered), or nullptr.
hii::HiiDatabase* installedHiiDatabase(Firmware& firmware);

}  // namespace qx::host
