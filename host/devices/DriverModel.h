#pragma once
// The driver model of the machine: ConnectController and
// DisconnectController over the EFI_DRIVER_BINDING_PROTOCOL handles in the
// handle database, the drivers a later Dispatch makes available, and the
// devices and drivers the machine description brought, which live as long
// as the power-on.
//
// Connecting tries the drivers named by the caller first, then every other
// binding by descending Version (install order among equals), calling Start
// for each whose Supported succeeds, until a round starts nothing more. A
// recursive connect then connects every child the controller's drivers made.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <uefi/Protocol/DriverBinding.h>

#include "host/common/GuidHash.h"
#include "host/core/ControllerConnector.h"
#include "host/devices/HostDriver.h"

namespace qx::host {

class HandleDatabase;

class DriverModel final : public ControllerConnector {
 public:
  // Deeper than any real device tree; ends a connect that would recurse without end.
  static constexpr unsigned kMaxConnectDepth = 32;

  // Virtual time a device's start costs, in microseconds.
  using Spend = std::function<void(uint64_t microseconds)>;
  // Told of every Start that ran: driver, controller, status.
  using StartObserver = std::function<void(const HostDriver* driver, EFI_HANDLE controller, EFI_STATUS status)>;

  DriverModel(HandleDatabase& handles, Spend spend);
  ~DriverModel() override;

  HandleDatabase& handles() { return handles_; }
  void spend(uint64_t microseconds) {
    if (spend_ && microseconds != 0) spend_(microseconds);
  }
  void setStartObserver(StartObserver observer) { startObserver_ = std::move(observer); }

  // Installs a driver now. Returns it; the model owns it.
  HostDriver& addDriver(std::unique_ptr<HostDriver> driver);
  // Keeps a driver back until the next dispatch (one found late, e.g. in an option ROM).
  HostDriver& addLateDriver(std::unique_ptr<HostDriver> driver);
  // Installs the drivers kept back: EFI_SUCCESS when there were any,
  // EFI_NOT_FOUND when there was nothing to dispatch.
  EFI_STATUS dispatch();

  // Keeps a device object alive for the power-on.
  template <typename T>
  T& keep(std::unique_ptr<T> object) {
    T& kept = *object;
    kept_.push_back(std::shared_ptr<void>(std::move(object)));
    return kept;
  }

  EFI_STATUS connect(EFI_HANDLE controller, EFI_HANDLE* driverImages, EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath,
                     bool recursive) override;
  EFI_STATUS disconnect(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) override;

  // Agents holding one of the controller's protocols BY_DRIVER for it, in the order found.
  std::vector<EFI_HANDLE> driversOf(EFI_HANDLE controller) const;
  // Handles that `agent` (nullptr: any agent) opened the controller's
  // protocols BY_CHILD_CONTROLLER for, in the order found.
  std::vector<EFI_HANDLE> childrenOf(EFI_HANDLE controller, EFI_HANDLE agent = nullptr) const;

 private:
  struct Candidate {
    EFI_HANDLE handle;
    EFI_DRIVER_BINDING_PROTOCOL* binding;
    // A host driver's controller protocol: Supported is not called for a
    // controller without it. nullptr for every other binding.
    const EFI_GUID* needs;
    // The binding is a host driver's own, whose Supported answers from the
    // handle database and the devices alone.
    bool hostDriver;
  };
  // The database as it was when no driver supported a controller; see settled_.
  struct Settled {
    uint64_t changes;
    uint64_t driverOpens;
    bool operator==(const Settled&) const = default;
  };
  // The candidates in the order they are tried, with which of them pass the
  // pre-check for each controller protocol, so that a connect goes straight
  // to the few bindings that may take the controller.
  struct BindingList {
    std::vector<Candidate> candidates;
    // Bit i stands for candidates[i]; only lists of up to 64 are indexed.
    bool indexed = false;
    uint64_t withoutPrecheck = 0;
    std::unordered_map<EFI_GUID, uint64_t, GuidHash, GuidEqual> needing;

    explicit BindingList(std::vector<Candidate> list);
    // The candidates a controller with these protocols passes the pre-check of.
    uint64_t passing(const std::vector<EFI_GUID*>& protocols) const;
  };
  // Shared, not copied: a connect walks the list it took while a Start it
  // calls may install bindings and so make a new one.
  using Candidates = std::shared_ptr<const BindingList>;
  // Every binding by descending Version, found again only once a binding
  // was installed, removed or replaced.
  Candidates bindingsByVersion();
  Candidates candidates(EFI_HANDLE* driverImages);
  EFI_STATUS connectAt(EFI_HANDLE controller, EFI_HANDLE* driverImages, EFI_DEVICE_PATH_PROTOCOL* remaining,
                       bool recursive, unsigned depth);
  const HostDriver* hostDriverOf(EFI_HANDLE bindingHandle) const;
  bool isSettled(EFI_HANDLE controller) const;
  // The open-protocol information of every protocol on the controller, in protocol order.
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> opensOf(EFI_HANDLE controller) const;

  HandleDatabase& handles_;
  Spend spend_;
  StartObserver startObserver_;
  std::vector<std::unique_ptr<HostDriver>> drivers_;
  std::vector<std::unique_ptr<HostDriver>> lateDrivers_;
  std::vector<std::shared_ptr<void>> kept_;
  Candidates bindings_;
  std::optional<uint64_t> bindingsFoundAt_;  // the binding protocol's change count then
  // Controllers that no binding supported, all of them host drivers, when
  // connected without a driver list or a remaining path: while neither the
  // database's interfaces nor the controller's driver opens have changed,
  // every Supported would refuse again, so a connect-all that comes back to
  // them (once per ancestor and pass) asks no driver.
  std::unordered_map<EFI_HANDLE, Settled> settled_;
};

}  // namespace qx::host
