// The PI DXE services table of one power-on, published as a configuration
// table. The machine has no global coherency domain to manage, so those
// services are unsupported; Dispatch runs the late drivers a machine plugs
// in, and answers EFI_NOT_FOUND when there is nothing left to dispatch.
#pragma once

#include <functional>

#include <uefi/DxeServices.h>

namespace qx::host {

class DxeServicesTable {
 public:
  // Dispatches what became dispatchable; EFI_SUCCESS when something ran,
  // EFI_NOT_FOUND when nothing did.
  using Dispatcher = std::function<EFI_STATUS()>;

  DxeServicesTable();
  DxeServicesTable(const DxeServicesTable&) = delete;
  DxeServicesTable& operator=(const DxeServicesTable&) = delete;

  EFI_DXE_SERVICES* table() { return &table_; }

  void setDispatcher(Dispatcher dispatcher) { dispatcher_ = std::move(dispatcher); }

  // Dispatch: EFI_NOT_FOUND without a dispatcher, EFI_ALREADY_STARTED when
  // called from a driver that is being dispatched.
  EFI_STATUS dispatch();

 private:
  EFI_DXE_SERVICES table_;
  Dispatcher dispatcher_;
  bool dispatching_ = false;
};

}  // namespace qx::host
