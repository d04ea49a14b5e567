#pragma once
// The platform's secure-boot configuration service. It holds the pending
// request of the description until the firmware says it processed it
// (member 6); that is kept across the resets of the run, as the service
// keeps it in its own flash. Member 4 writes its flag to the
// "SecureBootEnable" setting variable; every call is recorded.

#include <string>

#include <qx/SecureBootConfig.h>
#include <nlohmann/json.hpp>

#include "host/security/SecurityDescription.h"

namespace qx::host {

class Firmware;

namespace security {

class SecureBootConfigService {
 public:
  SecureBootConfigService(Firmware& firmware, SecureBootConfigSettings settings);
  SecureBootConfigService(const SecureBootConfigService&) = delete;
  SecureBootConfigService& operator=(const SecureBootConfigService&) = delete;

  void install();

  EFI_STATUS getRequest(UINT8* request);
  // Records a call of the service ("member-3(TRUE)", "get-request", ...).
  void call(const std::string& name, const std::string& result = "EFI_SUCCESS", nlohmann::json fields = {});
  EFI_STATUS setSecureBootEnable(bool enable);
  void requestDone();
  bool member2Result() const { return settings_.member2; }

 private:
  Firmware& firmware_;
  SecureBootConfigSettings settings_;
  SECURE_BOOT_CONFIG_PROTOCOL protocol_{};
};

}  // namespace security
}  // namespace qx::host
