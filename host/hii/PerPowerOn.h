#pragma once
// Keeps one service object per power-on alive for as long as that power-on
// may call it. The EFIAPI thunks of a service reach their object through the
// interface pointer the driver hands back (the protocol structure is a
// member of the object), so this holder only owns the objects; installing
// for a Firmware again replaces what an earlier power-on at the same address
// left behind.

#include <map>
#include <memory>

namespace qx::host {

class Firmware;

template <typename Service>
class PerPowerOn {
 public:
  template <typename... Arguments>
  Service& install(const Firmware& firmware, Arguments&&... arguments) {
    auto service = std::make_unique<Service>(std::forward<Arguments>(arguments)...);
    Service& installed = *service;
    services_[&firmware] = std::move(service);
    return installed;
  }
  // nullptr when nothing was installed for this power-on.
  Service* find(const Firmware& firmware) const {
    auto found = services_.find(&firmware);
    return found == services_.end() ? nullptr : found->second.get();
  }

 private:
  std::map<const Firmware*, std::unique_ptr<Service>> services_;
};

}  // namespace qx::host
