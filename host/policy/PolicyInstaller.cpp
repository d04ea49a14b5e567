#include "host/policy/PolicyInstaller.h"

namespace qx::host {

void installPolicyPlatform(Firmware&, Machine&) {}

}  // namespace qx::host
