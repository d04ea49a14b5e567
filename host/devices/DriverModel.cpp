#include "host/devices/DriverModel.h"

#include <algorithm>
#include <bit>

#include "host/common/GuidHash.h"
#include "host/core/HandleDatabase.h"

namespace qx::host {
namespace {

// Whether a controller with these protocols passes a candidate's pre-check.
inline bool carries(const std::vector<EFI_GUID*>& protocols, const EFI_GUID* needed) {
  if (needed == nullptr) return true;
  for (const EFI_GUID* protocol : protocols) {
    if (GuidEqual{}(*protocol, *needed)) return true;
  }
  return false;
}

}  // namespace

DriverModel::DriverModel(HandleDatabase& handles, Spend spend) : handles_(handles), spend_(std::move(spend)) {}

// Drivers go before the devices: drivers may point at devices, but device
// interfaces point at nothing of the drivers.
DriverModel::~DriverModel() {
  drivers_.clear();
  lateDrivers_.clear();
  kept_.clear();
}

HostDriver& DriverModel::addDriver(std::unique_ptr<HostDriver> driver) {
  HostDriver& added = *driver;
  drivers_.push_back(std::move(driver));
  added.install(*this);
  return added;
}

HostDriver& DriverModel::addLateDriver(std::unique_ptr<HostDriver> driver) {
  HostDriver& added = *driver;
  lateDrivers_.push_back(std::move(driver));
  return added;
}

EFI_STATUS DriverModel::dispatch() {
  if (lateDrivers_.empty()) return EFI_NOT_FOUND;
  auto late = std::move(lateDrivers_);
  lateDrivers_.clear();
  for (auto& driver : late) addDriver(std::move(driver));
  return EFI_SUCCESS;
}

const HostDriver* DriverModel::hostDriverOf(EFI_HANDLE bindingHandle) const {
  for (const auto& driver : drivers_) {
    if (driver->handle() == bindingHandle) return driver.get();
  }
  return nullptr;
}

DriverModel::BindingList::BindingList(std::vector<Candidate> list) : candidates(std::move(list)) {
  indexed = candidates.size() <= 64;
  if (!indexed) return;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const EFI_GUID* needs = candidates[i].needs;
    (needs == nullptr ? withoutPrecheck : needing[*needs]) |= uint64_t{1} << i;
  }
}

uint64_t DriverModel::BindingList::passing(const std::vector<EFI_GUID*>& protocols) const {
  uint64_t mask = withoutPrecheck;
  for (const EFI_GUID* protocol : protocols) {
    if (auto found = needing.find(*protocol); found != needing.end()) mask |= found->second;
  }
  return mask;
}

DriverModel::Candidates DriverModel::bindingsByVersion() {
  const uint64_t changes = handles_.changeCount(gEfiDriverBindingProtocolGuid);
  if (bindings_ && bindingsFoundAt_ == changes) return bindings_;
  std::vector<Candidate> found;
  for (EFI_HANDLE handle : handles_.handlesWith(gEfiDriverBindingProtocolGuid)) {
    auto* binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(handles_.find(handle, gEfiDriverBindingProtocolGuid));
    if (binding == nullptr) continue;
    // Only a host driver's own binding is known to fail without its protocol.
    const HostDriver* driver = hostDriverOf(handle);
    const bool own = driver != nullptr && driver->binding() == binding;
    found.push_back({handle, binding, own ? driver->controllerProtocol() : nullptr, own});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Candidate& a, const Candidate& b) { return a.binding->Version > b.binding->Version; });
  bindings_ = std::make_shared<const BindingList>(std::move(found));
  bindingsFoundAt_ = changes;
  return bindings_;
}

DriverModel::Candidates DriverModel::candidates(EFI_HANDLE* driverImages) {
  Candidates all = bindingsByVersion();
  if (driverImages == nullptr) return all;
  // The caller's drivers come first, in the caller's order. The list ends at
  // a NULL handle; a list without one is cut at a bound no machine reaches.
  std::vector<Candidate> ordered;
  for (size_t i = 0; i < 1024 && driverImages[i] != nullptr; ++i) {
    for (const Candidate& candidate : all->candidates) {
      if (candidate.binding->ImageHandle == driverImages[i] || candidate.handle == driverImages[i]) {
        ordered.push_back(candidate);
      }
    }
  }
  for (const Candidate& candidate : all->candidates) {
    if (std::none_of(ordered.begin(), ordered.end(),
                     [&](const Candidate& c) { return c.handle == candidate.handle; })) {
      ordered.push_back(candidate);
    }
  }
  return std::make_shared<const BindingList>(std::move(ordered));
}

EFI_STATUS DriverModel::connect(EFI_HANDLE controller, EFI_HANDLE* driverImages, EFI_DEVICE_PATH_PROTOCOL* remaining,
                                bool recursive) {
  return connectAt(controller, driverImages, remaining, recursive, 0);
}

bool DriverModel::isSettled(EFI_HANDLE controller) const {
  auto found = settled_.find(controller);
  return found != settled_.end() &&
         found->second == Settled{handles_.changeCount(), handles_.driverOpenCount(controller)};
}

EFI_STATUS DriverModel::connectAt(EFI_HANDLE controller, EFI_HANDLE* driverImages, EFI_DEVICE_PATH_PROTOCOL* remaining,
                                  bool recursive, unsigned depth) {
  if (depth > kMaxConnectDepth) return EFI_NOT_FOUND;
  bool started = false;
  // A driver that took the controller and could not start on it: the device
  // is there, which the caller must not take for an absent one.
  EFI_STATUS failedStart = EFI_NOT_FOUND;
  std::vector<EFI_HANDLE> tried;  // a handful: one per driver started here
  std::vector<EFI_GUID*> protocols;
  protocols.reserve(16);
  // The database's change count when the protocols were read for the list in hand.
  bool protocolsRead = false;
  uint64_t protocolsReadAt = 0;
  bool present = true;
  const bool plainConnect = driverImages == nullptr && remaining == nullptr;
  const bool alreadySettled = plainConnect && isSettled(controller);
  bool onlyHostDrivers = true;
  for (bool again = !alreadySettled; again;) {
    again = false;
    const Candidates list = candidates(driverImages);
    const std::vector<Candidate>& all = list->candidates;
    protocolsRead = false;  // the pre-check mask below is of this list
    uint64_t passing = 0;
    for (size_t next = 0; next < all.size();) {
      // Any binding's Supported or Start may change the controller, or take it away.
      if (!protocolsRead || protocolsReadAt != handles_.changeCount()) {
        present = handles_.protocolsPerHandle(controller, protocols) == EFI_SUCCESS;
        protocolsRead = true;
        protocolsReadAt = handles_.changeCount();
        if (present && list->indexed) passing = list->passing(protocols);
      }
      if (!present) break;
      if (list->indexed) {
        const uint64_t rest = passing & (~uint64_t{0} << next);
        if (rest == 0) break;
        next = static_cast<size_t>(std::countr_zero(rest));
      }
      const Candidate& candidate = all[next++];
      if (!list->indexed && !carries(protocols, candidate.needs)) continue;
      if (std::find(tried.begin(), tried.end(), candidate.handle) != tried.end()) continue;
      onlyHostDrivers &= candidate.hostDriver;
      if (candidate.binding->Supported(candidate.binding, controller, remaining) != EFI_SUCCESS) continue;
      tried.push_back(candidate.handle);
      const EFI_STATUS status = candidate.binding->Start(candidate.binding, controller, remaining);
      if (startObserver_) startObserver_(hostDriverOf(candidate.handle), controller, status);
      if (status == EFI_OUT_OF_RESOURCES || status == EFI_DEVICE_ERROR) failedStart = status;
      if (status == EFI_SUCCESS) {
        started = true;
        // A started driver may have made the controller interesting to
        // drivers tried before it: go round again.
        again = true;
        break;
      }
    }
  }
  if (plainConnect && !alreadySettled && tried.empty() && onlyHostDrivers && present) {
    settled_[controller] = Settled{handles_.changeCount(), handles_.driverOpenCount(controller)};
  }
  if (recursive && handles_.isHandle(controller)) {
    for (EFI_HANDLE child : childrenOf(controller)) connectAt(child, nullptr, nullptr, true, depth + 1);
  }
  if (started) return EFI_SUCCESS;
  // An end node asks for no children, which needs no driver to start.
  const auto* end = reinterpret_cast<const uint8_t*>(remaining);
  if (end != nullptr && end[0] == END_DEVICE_PATH_TYPE && end[1] == END_ENTIRE_DEVICE_PATH_SUBTYPE) return EFI_SUCCESS;
  return failedStart;
}

std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> DriverModel::opensOf(EFI_HANDLE controller) const {
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> all;
  (void)handles_.handleOpenInformation(controller, all);  // an unknown controller has no opens
  return all;
}

std::vector<EFI_HANDLE> DriverModel::driversOf(EFI_HANDLE controller) const {
  std::vector<EFI_HANDLE> agents;
  for (const auto& entry : opensOf(controller)) {
    if ((entry.Attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) != 0 && entry.ControllerHandle == controller &&
        std::find(agents.begin(), agents.end(), entry.AgentHandle) == agents.end()) {
      agents.push_back(entry.AgentHandle);
    }
  }
  return agents;
}

std::vector<EFI_HANDLE> DriverModel::childrenOf(EFI_HANDLE controller, EFI_HANDLE agent) const {
  std::vector<EFI_HANDLE> children;
  for (const auto& entry : opensOf(controller)) {
    if ((entry.Attributes & EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER) == 0) continue;
    if (agent != nullptr && entry.AgentHandle != agent) continue;
    if (std::find(children.begin(), children.end(), entry.ControllerHandle) == children.end()) {
      children.push_back(entry.ControllerHandle);
    }
  }
  return children;
}

EFI_STATUS DriverModel::disconnect(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  EFI_STATUS result = EFI_SUCCESS;
  for (EFI_HANDLE agent : driversOf(controller)) {
    auto* binding = static_cast<EFI_DRIVER_BINDING_PROTOCOL*>(handles_.find(agent, gEfiDriverBindingProtocolGuid));
    if (binding == nullptr) continue;
    if (driverImage != nullptr && agent != driverImage && binding->ImageHandle != driverImage) continue;
    std::vector<EFI_HANDLE> children = childrenOf(controller, agent);
    const bool allChildren = child == nullptr;
    if (!allChildren) {
      if (std::find(children.begin(), children.end(), child) == children.end()) continue;
      children = {child};
    }
    EFI_STATUS status = EFI_SUCCESS;
    if (!children.empty()) status = binding->Stop(binding, controller, children.size(), children.data());
    // The driver lets go of the controller only once no child is left.
    if (!EFI_ERROR(status) && (allChildren || childrenOf(controller, agent).empty())) {
      status = binding->Stop(binding, controller, 0, nullptr);
    }
    if (EFI_ERROR(status)) result = status;
  }
  return result;
}

}  // namespace qx::host
