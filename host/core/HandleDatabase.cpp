/*
 * Keeps a table of handles, the protocol interfaces installed on them and the agents that hold
 * those interfaces open. Install and removal calls raise the TPL, change the handle, the
 * protocol's carrier list and the device path index together, and then signal the registered
 * events. Opens are recorded on the interface, and removal must first take it back from its users
 * through the driver model hooks. Those hooks can call back into this class, so interface pointers
 * are looked up again afterwards. One sequence counter orders installs and tells each registration
 * what is new to it.
 */
#include "host/core/HandleDatabase.h"

#include <algorithm>
#include <cstring>

#include "host/common/LittleEndian.h"
#include "host/core/EventService.h"
#include "host/devicepath/DevicePath.h"

namespace qx::host {

// One per GUID, made at the first install or registration and kept in a unique_ptr. Interfaces and
// registrations point at it, so a rehash of the map must not move it, and interfaceOn can compare
// addresses instead of GUIDs.
struct HandleDatabase::ProtocolRecord {
  EFI_GUID guid;
  // Not owned: the objects belong to registrations_. dropNotifications takes a registration out of
  // this list when its event closes.
  std::vector<Registration*> registrations;
  // The live handles carrying an interface of it, in creation order: the
  // searches by protocol walk these, not every handle.
  std::vector<Handle*> carriers;
  uint64_t changes = 0;
};

// The address of this object is the key the caller gets from registerProtocolNotify and passes
// back to the locate calls.
struct HandleDatabase::Registration {
  ProtocolRecord* protocol;
  EFI_EVENT event;
  uint64_t seenSequence;  // interfaces installed up to this sequence are not new to it
  bool live = true;
};

// One entry per distinct agent, controller and attributes. Opening again with the same three
// raises openCount instead of adding an entry.
struct HandleDatabase::OpenEntry {
  EFI_HANDLE agent;
  EFI_HANDLE controller;
  UINT32 attributes;
  UINT32 openCount;
};

// Lives by value in its handle's vector, so a pointer to it is good only until an interface is
// added to or removed from that handle.
struct HandleDatabase::Interface {
  ProtocolRecord* protocol;
  void* pointer;
  uint64_t sequence;  // install order across the database; a reinstall renews it
  std::vector<OpenEntry> opens;
};

struct HandleDatabase::Handle {
  std::vector<Interface> interfaces;  // install order
  bool live = true;
  // Starts at 1 for the first handle. It keeps carriers sorted and decides between handles with
  // equal device paths.
  uint64_t created = 0;  // creation order, as liveHandles_
  uint64_t driverOpens = 0;  // see driverOpenCount

  // The EFI_HANDLE a caller sees is the address of this record, which is also its key in
  // byAddress_.
  EFI_HANDLE self() { return this; }
};

namespace {

bool isDevicePathProtocol(const EFI_GUID& protocol) { return GuidEqual{}(protocol, gEfiDevicePathProtocolGuid); }

// The database changes at TPL_NOTIFY or above, as in firmware that holds its
// protocol lock there: notify functions queued meanwhile run on the restore.
EFI_TPL raiseToNotify(EventService& events) { return events.raiseTpl(std::max(events.currentTpl(), TPL_NOTIFY)); }

// Opens of these kinds do not hold an interface in place: takeFromUsers discards them.
// BY_CHILD_CONTROLLER, BY_DRIVER and EXCLUSIVE opens are left and block the removal.
bool isAutoClosed(UINT32 attributes) {
  return attributes == EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL || attributes == EFI_OPEN_PROTOCOL_GET_PROTOCOL ||
         attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
}

// Bytes of `source` matched by `candidate`'s first instance, node for node,
// or nullopt. Only as many source bytes are read as the candidate's nodes
// have, so a malformed source cannot lead the walk astray.
std::optional<size_t> matchedPrefix(const void* candidate, const uint8_t* source) {
  auto size =
      devicePathSize(static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(candidate), HandleDatabase::kMaxDevicePathBytes);
  if (!size) return std::nullopt;
  DevicePathCursor cursor(std::span(static_cast<const uint8_t*>(candidate), *size));
  size_t offset = 0;
  for (;;) {
    DevicePathNode node;
    const auto step = cursor.next(node);
    if (step == DevicePathCursor::Step::Malformed) return std::nullopt;
    // Reaching the candidate's end means all its nodes matched. Nodes of 12 and 6 bytes give 18,
    // the offset in the source where the unmatched rest begins. A candidate with nothing but an
    // end node gives 0.
    if (step == DevicePathCursor::Step::End || node.isEndOfInstance()) return offset;
    const uint8_t* here = source + offset;
    // Bytes 2 and 3 of a device path node hold its length. Testing them first means memcmp runs
    // only over a source node that claims the same size. The source's own end node also stops the
    // walk here, because it differs from any node the candidate still has.
    if (readLe16(here + 2) != node.bytes.size() || std::memcmp(here, node.bytes.data(), node.bytes.size()) != 0) {
      return std::nullopt;
    }
    offset += node.bytes.size();
  }
}

}  // namespace

HandleDatabase::HandleDatabase(EventService& events) : events_(events) {
  // The callback captures this, so the destructor has to clear it, and the event service must
  // outlive the database.
  events_.setCloseObserver([this](EFI_EVENT event) { dropNotifications(event); });
}

HandleDatabase::~HandleDatabase() { events_.setCloseObserver(nullptr); }

// The handle is used only as a map key and is not dereferenced, so a stale or made-up value simply
// yields nullptr. Removed handles are no longer in the map.
HandleDatabase::Handle* HandleDatabase::lookup(EFI_HANDLE handle) const {
  auto found = byAddress_.find(handle);
  return found == byAddress_.end() ? nullptr : found->second;
}

bool HandleDatabase::isHandle(EFI_HANDLE handle) const { return lookup(handle) != nullptr; }

// Creates the record when the GUID is new, so a notification can be registered before the
// protocol's first install. Queries use existingProtocol instead and leave the map as it is.
HandleDatabase::ProtocolRecord& HandleDatabase::protocolRecord(const EFI_GUID& protocol) {
  auto& slot = protocols_[protocol];
  if (!slot) slot = std::make_unique<ProtocolRecord>(ProtocolRecord{protocol, {}, {}, 0});
  return *slot;
}

HandleDatabase::ProtocolRecord* HandleDatabase::existingProtocol(const EFI_GUID& protocol) const {
  auto found = protocols_.find(protocol);
  return found == protocols_.end() ? nullptr : found->second.get();
}

uint64_t HandleDatabase::changeCount(const EFI_GUID& protocol) const {
  const ProtocolRecord* known = existingProtocol(protocol);
  return known ? known->changes : 0;
}

// A handle has at most one interface per protocol, because addInterface refuses a second, so the
// first match is the only one. The pointer leads into the handle's vector and must be fetched
// again after anything that may install or remove there.
HandleDatabase::Interface* HandleDatabase::interfaceOn(Handle& handle, const ProtocolRecord& protocol) const {
  for (Interface& interface : handle.interfaces) {
    if (interface.protocol == &protocol) return &interface;
  }
  return nullptr;
}

HandleDatabase::Interface* HandleDatabase::installedOn(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  Handle* record = lookup(handle);
  if (record == nullptr) return nullptr;
  // A handle carries a few protocols: comparing their GUIDs costs less than
  // finding the protocol's record first.
  for (Interface& interface : record->interfaces) {
    if (GuidEqual{}(interface.protocol->guid, protocol)) return &interface;
  }
  return nullptr;
}

// A NULL result can also mean an interface installed as NULL; hasProtocol tells the two apart.
void* HandleDatabase::find(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  Interface* interface = installedOn(handle, protocol);
  return interface ? interface->pointer : nullptr;
}

bool HandleDatabase::hasProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const {
  return installedOn(handle, protocol) != nullptr;
}

std::vector<EFI_HANDLE> HandleDatabase::handlesWith(const EFI_GUID& protocol) const {
  std::vector<EFI_HANDLE> result;
  ProtocolRecord* known = existingProtocol(protocol);
  if (known == nullptr) return result;
  result.reserve(known->carriers.size());
  for (Handle* handle : known->carriers) result.push_back(handle->self());
  return result;
}

std::vector<EFI_HANDLE> HandleDatabase::allHandles() const {
  std::vector<EFI_HANDLE> result;
  result.reserve(liveHandles_.size());
  for (Handle* handle : liveHandles_) result.push_back(handle->self());
  return result;
}

// --- install and removal ------------------------------------------------------

void HandleDatabase::notifyInstalled(ProtocolRecord& protocol) {
  // Copied: a notify function running at a high TPL may register or close.
  const std::vector<Registration*> registrations = protocol.registrations;
  // The registrations in the copy stay allocated even if their event is closed during the loop, so
  // reading live is valid and skips those closed by an earlier signal.
  for (Registration* registration : registrations) {
    if (registration->live) events_.signalEvent(registration->event);
  }
}

// Expects the caller to have raised the TPL. With *handle NULL it makes a handle and cannot fail;
// otherwise the checks come before any change to the handle, so a failure leaves its interfaces as
// they were.
EFI_STATUS HandleDatabase::addInterface(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  Handle* target = nullptr;
  ProtocolRecord& record = protocolRecord(protocol);
  if (*handle != nullptr) {
    target = lookup(*handle);
    if (target == nullptr || interfaceOn(*target, record)) return EFI_INVALID_PARAMETER;
  } else {
    auto created = std::make_unique<Handle>();
    created->created = ++handlesCreated_;
    target = created.get();
    allHandles_.push_back(std::move(created));
    liveHandles_.push_back(target);
    byAddress_.emplace(target->self(), target);
    *handle = target->self();
  }
  // The sequence is unique across all protocols. A registration made when the counter stood at 7
  // treats the interface numbered 8 as new and the one numbered 7 as known.
  target->interfaces.push_back(Interface{&record, interface, ++nextSequence_, {}});
  // Mostly a new handle, which is the newest; an older one takes its place in creation order.
  auto& carriers = record.carriers;
  if (carriers.empty() || carriers.back()->created < target->created) {
    carriers.push_back(target);
  } else {
    // Carriers created 1st and 4th that are joined by the 3rd handle become 1, 3, 4. handlesWith
    // relies on this order and does no sorting.
    carriers.insert(std::lower_bound(carriers.begin(), carriers.end(), target,
                                     [](const Handle* a, const Handle* b) { return a->created < b->created; }),
                    target);
  }
  if (isDevicePathProtocol(protocol)) pathIndex_.add(*handle, interface, kMaxDevicePathBytes);
  ++changes_;
  ++record.changes;
  // Comes last, so that a notify function which runs at once already finds the interface, the
  // carrier list and the counters updated.
  notifyInstalled(record);
  return EFI_SUCCESS;
}

// Drops the interface with whatever opens it still records; asking the users first is the job of
// takeFromUsers. The handle is kept even when this was its last interface, which lets the multiple
// calls put things back on it.
void HandleDatabase::removeInterface(Handle& handle, ProtocolRecord& protocol) {
  std::erase_if(handle.interfaces, [&](const Interface& interface) { return interface.protocol == &protocol; });
  std::erase(protocol.carriers, &handle);
  if (isDevicePathProtocol(protocol.guid)) pathIndex_.remove(handle.self());
  ++changes_;
  ++protocol.changes;
}

// After this lookup no longer finds the handle, but allHandles_ still owns the record, so its
// address is not given to a new handle.
void HandleDatabase::removeHandleIfEmpty(Handle& handle) {
  if (!handle.interfaces.empty() || !handle.live) return;
  handle.live = false;
  byAddress_.erase(handle.self());
  std::erase(liveHandles_, &handle);
}

// Frees the interface from its users, or returns EFI_ACCESS_DENIED if one remains. With driver A
// holding it BY_DRIVER for two controllers and B holding it by GET_PROTOCOL, A is disconnected
// once, B's entry is discarded, and the removal may go on if A closed its opens.
EFI_STATUS HandleDatabase::takeFromUsers(EFI_HANDLE handle, ProtocolRecord& protocol) {
  Interface* interface = installedOn(handle, protocol.guid);
  if (interface == nullptr) return EFI_NOT_FOUND;

  // The agents are gathered before any hook is called, because a driver that stops closes its
  // opens and so changes the list being read.
  std::vector<EFI_HANDLE> drivers;
  for (const OpenEntry& entry : interface->opens) {
    if ((entry.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) &&
        std::find(drivers.begin(), drivers.end(), entry.agent) == drivers.end()) {
      drivers.push_back(entry.agent);
    }
  }
  const bool disconnecting = !drivers.empty() && hooks_.disconnect;
  if (disconnecting) {
    for (EFI_HANDLE driver : drivers) hooks_.disconnect(handle, driver);
    // The drivers' Stop functions may have changed the database.
    interface = installedOn(handle, protocol.guid);
    if (interface == nullptr) return EFI_NOT_FOUND;
  }

  std::erase_if(interface->opens, [](const OpenEntry& entry) { return isAutoClosed(entry.attributes); });
  // The hook's status is not consulted: what counts is whether opens are left. On refusal, drivers
  // are reconnected only if some were disconnected here.
  if (interface->opens.empty()) return EFI_SUCCESS;
  if (disconnecting && hooks_.connect) hooks_.connect(handle);
  return EFI_ACCESS_DENIED;
}

EFI_STATUS HandleDatabase::releaseInterface(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  if (!isHandle(handle)) return EFI_INVALID_PARAMETER;
  Interface* installed = installedOn(handle, protocol);
  if (installed == nullptr || installed->pointer != interface) return EFI_NOT_FOUND;
  // Refers to the protocol's record, not the interface, so it remains valid when takeFromUsers
  // lets drivers change the handle's vector.
  ProtocolRecord& known = *installed->protocol;
  const EFI_STATUS status = takeFromUsers(handle, known);
  if (EFI_ERROR(status)) return status;
  removeInterface(*lookup(handle), known);
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::installProtocol(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface) {
  const EFI_TPL old = raiseToNotify(events_);
  const EFI_STATUS status = addInterface(handle, protocol, interface);
  events_.restoreTpl(old);
  return status;
}

EFI_STATUS HandleDatabase::uninstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface) {
  const EFI_TPL old = raiseToNotify(events_);
  const EFI_STATUS status = releaseInterface(handle, protocol, interface);
  // releaseInterface leaves the handle in place, so the lookup succeeds here even when the last
  // interface has just gone.
  if (status == EFI_SUCCESS) removeHandleIfEmpty(*lookup(handle));
  events_.restoreTpl(old);
  return status;
}

EFI_STATUS HandleDatabase::reinstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* oldInterface,
                                             void* newInterface) {
  if (!isHandle(handle)) return EFI_INVALID_PARAMETER;
  Interface* installed = installedOn(handle, protocol);
  if (installed == nullptr || installed->pointer != oldInterface) return EFI_NOT_FOUND;
  ProtocolRecord& known = *installed->protocol;

  const EFI_TPL old = raiseToNotify(events_);
  EFI_STATUS status = takeFromUsers(handle, known);
  if (status == EFI_SUCCESS) {
    // Fetched again because drivers stopped by takeFromUsers may have moved the handle's
    // interfaces.
    installed = interfaceOn(*lookup(handle), known);
    installed->pointer = newInterface;
    // The new number makes the interface new to every registration of the protocol and puts it
    // behind the others for locateProtocol. With 3 on one handle and 5 on another, reinstalling
    // the first makes it 6, and locateProtocol then returns the second.
    installed->sequence = ++nextSequence_;
    if (isDevicePathProtocol(protocol)) pathIndex_.add(handle, newInterface, kMaxDevicePathBytes);
    ++changes_;
    ++known.changes;
    notifyInstalled(known);
  }
  events_.restoreTpl(old);
  // Drivers that were using the old interface get the chance to bind to the new one.
  if (status == EFI_SUCCESS && hooks_.connect) hooks_.connect(handle);
  return status;
}

EFI_STATUS HandleDatabase::installMultiple(EFI_HANDLE* handle, std::span<const ProtocolInterfacePair> pairs) {
  if (handle == nullptr) return EFI_INVALID_PARAMETER;
  const EFI_TPL old = raiseToNotify(events_);
  const bool creating = *handle == nullptr;
  EFI_STATUS status = EFI_SUCCESS;
  size_t installed = 0;
  for (const ProtocolInterfacePair& pair : pairs) {
    // A NULL device path has nothing to compare, and locateDevicePath would reject it.
    if (*pair.protocol == gEfiDevicePathProtocolGuid && pair.interface != nullptr) {
      // A copy, because locateDevicePath moves the pointer past the part it matched. If what is
      // left is the end node, a handle already has the entire path; a mere parent's path leaves
      // nodes over and does not count.
      auto* remaining = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(pair.interface);
      EFI_HANDLE owner = nullptr;
      if (locateDevicePath(&gEfiDevicePathProtocolGuid, &remaining, &owner) == EFI_SUCCESS &&
          remaining->Type == END_DEVICE_PATH_TYPE && remaining->SubType == END_ENTIRE_DEVICE_PATH_SUBTYPE) {
        status = EFI_ALREADY_STARTED;
        break;
      }
    }
    status = addInterface(handle, *pair.protocol, pair.interface);
    if (EFI_ERROR(status)) break;
    ++installed;
  }
  if (EFI_ERROR(status) && *handle != nullptr) {
    // This is nullptr if the caller passed an unknown handle, but then nothing was installed and
    // the loop below does not run.
    Handle* record = lookup(*handle);
    // Removes just the pairs that were added, last first. The pair that failed is not counted in
    // installed, so an interface that was on the handle before stays there.
    for (size_t index = installed; index-- > 0;) removeInterface(*record, protocolRecord(*pairs[index].protocol));
    if (creating) {
      removeHandleIfEmpty(*record);
      *handle = nullptr;
    }
  }
  events_.restoreTpl(old);
  return status;
}

EFI_STATUS HandleDatabase::uninstallMultiple(EFI_HANDLE handle, std::span<const ProtocolInterfacePair> pairs) {
  const EFI_TPL old = raiseToNotify(events_);
  EFI_STATUS status = EFI_SUCCESS;
  size_t removed = 0;
  for (const ProtocolInterfacePair& pair : pairs) {
    // Unlike uninstallProtocol, this keeps an emptied handle until all pairs are done; otherwise
    // the later pairs, or the way back after a failure, would no longer find it.
    status = releaseInterface(handle, *pair.protocol, pair.interface);
    if (EFI_ERROR(status)) break;
    ++removed;
  }
  if (EFI_ERROR(status)) {
    // The handle stays alive while empty here, so everything goes back onto it.
    for (size_t index = 0; index < removed; ++index)
      addInterface(&handle, *pairs[index].protocol, pairs[index].interface);
    status = EFI_INVALID_PARAMETER;
  } else if (Handle* record = lookup(handle)) {
    removeHandleIfEmpty(*record);
  }
  events_.restoreTpl(old);
  return status;
}

// --- open and close -----------------------------------------------------------

EFI_STATUS HandleDatabase::openProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                                        EFI_HANDLE controller, UINT32 attributes) {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  const bool testOnly = attributes == EFI_OPEN_PROTOCOL_TEST_PROTOCOL;
  if (interface == nullptr && !testOnly) return EFI_INVALID_PARAMETER;
  // Cleared before the remaining checks, so those failures leave NULL in the caller's variable.
  // TEST_PROTOCOL does not touch it.
  if (interface != nullptr && !testOnly) *interface = nullptr;
  if (lookup(handle) == nullptr) return EFI_INVALID_PARAMETER;

  // Compares the whole value, so only these exact combinations are accepted. BY_DRIVER with
  // EXCLUSIVE is the one pair allowed.
  switch (attributes) {
    case EFI_OPEN_PROTOCOL_BY_CHILD_CONTROLLER:
      if (!isHandle(agent) || !isHandle(controller) || handle == controller) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_DRIVER:
    case EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!isHandle(agent) || !isHandle(controller)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_EXCLUSIVE:
      if (!isHandle(agent)) return EFI_INVALID_PARAMETER;
      break;
    case EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL:
    case EFI_OPEN_PROTOCOL_GET_PROTOCOL:
    case EFI_OPEN_PROTOCOL_TEST_PROTOCOL: break;
    default: return EFI_INVALID_PARAMETER;
  }

  Interface* installed = installedOn(handle, *protocol);
  if (installed == nullptr) return EFI_UNSUPPORTED;
  if (testOnly) return EFI_SUCCESS;

  if (attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) {
    std::vector<EFI_HANDLE> toDisconnect;
    // Nothing is disconnected during this scan. An exclusive holder found late in the list can
    // therefore still deny the open without any driver having been stopped.
    for (const OpenEntry& entry : installed->opens) {
      const bool sameAgent = entry.agent == agent;
      if (entry.attributes & EFI_OPEN_PROTOCOL_EXCLUSIVE) {
        // Only a repeated BY_DRIVER with EXCLUSIVE open by the same agent counts as already
        // started. A second plain EXCLUSIVE open is denied, even to its holder.
        if (sameAgent && entry.attributes == attributes && (attributes & EFI_OPEN_PROTOCOL_BY_DRIVER)) {
          *interface = installed->pointer;
          return EFI_ALREADY_STARTED;
        }
        return EFI_ACCESS_DENIED;
      }
      if (entry.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) {
        if (attributes == EFI_OPEN_PROTOCOL_BY_DRIVER) {
          if (!sameAgent) return EFI_ACCESS_DENIED;
          *interface = installed->pointer;
          return EFI_ALREADY_STARTED;
        }
        // Reached when the request includes EXCLUSIVE and a driver holds the interface without it,
        // even if that driver is the requesting agent.
        toDisconnect.push_back(entry.agent);
      }
    }
    if (!toDisconnect.empty()) {
      // An exclusive open takes the interface over from the drivers using it.
      if (hooks_.disconnect) {
        for (EFI_HANDLE driver : toDisconnect) hooks_.disconnect(handle, driver);
      }
      installed = installedOn(handle, *protocol);
      if (installed == nullptr) return EFI_UNSUPPORTED;
      // Drivers may refuse to stop, or no hook may be set; a BY_DRIVER open that is still here
      // denies the request.
      for (const OpenEntry& entry : installed->opens) {
        if (entry.attributes & EFI_OPEN_PROTOCOL_BY_DRIVER) return EFI_ACCESS_DENIED;
      }
    }
  }

  // Two GET_PROTOCOL opens by one agent for one controller end as a single entry with openCount 2.
  // BY_DRIVER and EXCLUSIVE repeats have already returned above.
  auto same = std::find_if(installed->opens.begin(), installed->opens.end(), [&](const OpenEntry& entry) {
    return entry.agent == agent && entry.controller == controller && entry.attributes == attributes;
  });
  if (same != installed->opens.end()) {
    ++same->openCount;
  } else {
    installed->opens.push_back(OpenEntry{agent, controller, attributes, 1});
  }
  if (attributes & (EFI_OPEN_PROTOCOL_BY_DRIVER | EFI_OPEN_PROTOCOL_EXCLUSIVE)) noteDriverOpen(handle);
  *interface = installed->pointer;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::closeProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent,
                                         EFI_HANDLE controller) {
  if (protocol == nullptr || !isHandle(handle) || !isHandle(agent)) return EFI_INVALID_PARAMETER;
  if (controller != nullptr && !isHandle(controller)) return EFI_INVALID_PARAMETER;
  Interface* installed = installedOn(handle, *protocol);
  if (installed == nullptr) return EFI_NOT_FOUND;
  // Attributes and openCount play no part: one close removes every entry of this agent and
  // controller, even one opened three times.
  const size_t closed = std::erase_if(
      installed->opens, [&](const OpenEntry& entry) { return entry.agent == agent && entry.controller == controller; });
  if (closed == 0) return EFI_NOT_FOUND;
  noteDriverOpen(handle);
  return EFI_SUCCESS;
}

void HandleDatabase::noteDriverOpen(EFI_HANDLE handle) {
  if (Handle* record = lookup(handle)) ++record->driverOpens;
}

uint64_t HandleDatabase::driverOpenCount(EFI_HANDLE handle) const {
  const Handle* record = lookup(handle);
  return record != nullptr ? record->driverOpens : 0;
}

EFI_STATUS HandleDatabase::openProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                                   std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>& entries) const {
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  Interface* installed = installedOn(handle, *protocol);
  if (installed == nullptr) return EFI_NOT_FOUND;
  // Cleared only after the checks, so a failed call leaves the caller's vector as it was.
  entries.clear();
  for (const OpenEntry& entry : installed->opens) {
    entries.push_back(
        EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{entry.agent, entry.controller, entry.attributes, entry.openCount});
  }
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::handleOpenInformation(EFI_HANDLE handle,
                                                 std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>& entries) const {
  const Handle* record = lookup(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  entries.clear();
  for (const Interface& interface : record->interfaces) {
    for (const OpenEntry& entry : interface.opens) {
      entries.push_back(
          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY{entry.agent, entry.controller, entry.attributes, entry.openCount});
    }
  }
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::protocolsPerHandle(EFI_HANDLE handle, std::vector<EFI_GUID*>& protocols) const {
  Handle* record = lookup(handle);
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  protocols.clear();
  for (Interface& interface : record->interfaces) protocols.push_back(&interface.protocol->guid);
  return EFI_SUCCESS;
}

// --- searches -------------------------------------------------------------------

HandleDatabase::Registration* HandleDatabase::registrationFor(void* key) const {
  for (const auto& registration : registrations_) {
    if (registration.get() == key) return registration->live ? registration.get() : nullptr;
  }
  return nullptr;
}

std::optional<std::pair<HandleDatabase::Handle*, HandleDatabase::Interface*>> HandleDatabase::nextForRegistration(
    const Registration& registration) const {
  std::optional<std::pair<Handle*, Interface*>> next;
  // Picks the lowest sequence above seenSequence, so interfaces come out in install order. With 5
  // seen and carriers at 9, 4 and 7, the result is 7, then 9 once 7 is marked as seen. The
  // carriers are in handle order, so all of them must be looked at.
  for (Handle* handle : registration.protocol->carriers) {
    Interface* interface = interfaceOn(*handle, *registration.protocol);
    if (interface && interface->sequence > registration.seenSequence &&
        (!next || interface->sequence < next->second->sequence)) {
      next = std::make_pair(handle, interface);
    }
  }
  return next;
}

EFI_STATUS HandleDatabase::locateHandle(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol, void* searchKey,
                                        UINTN* bufferSize, EFI_HANDLE* buffer) {
  if (bufferSize == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_HANDLE> found;
  Registration* registration = nullptr;
  uint64_t newest = 0;
  switch (searchType) {
    case AllHandles: found = allHandles(); break;
    case ByRegisterNotify:
      registration = registrationFor(searchKey);
      if (registration == nullptr) return EFI_INVALID_PARAMETER;
      if (auto next = nextForRegistration(*registration)) {
        found.push_back(next->first->self());
        newest = next->second->sequence;
      }
      break;
    case ByProtocol:
      if (protocol == nullptr) return EFI_INVALID_PARAMETER;
      found = handlesWith(*protocol);
      break;
    default: return EFI_INVALID_PARAMETER;
  }
  const UINTN needed = found.size() * sizeof(EFI_HANDLE);
  if (found.empty()) {
    *bufferSize = 0;
    return EFI_NOT_FOUND;
  }
  // Tested before the NULL buffer, so a caller can ask for the size with *bufferSize 0 and no
  // buffer. Three matches with 8-byte handles need 24 bytes. For a registration this return leaves
  // seenSequence alone, so the retry gets the same handle.
  if (*bufferSize < needed) {
    *bufferSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) return EFI_INVALID_PARAMETER;
  std::copy(found.begin(), found.end(), buffer);
  *bufferSize = needed;
  // Only a handle actually handed out counts as seen.
  if (registration != nullptr) registration->seenSequence = newest;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::locateProtocol(const EFI_GUID* protocol, void* registration, void** interface) {
  if (protocol == nullptr || interface == nullptr) return EFI_INVALID_PARAMETER;
  *interface = nullptr;
  ProtocolRecord* known = existingProtocol(*protocol);
  if (known == nullptr) return EFI_NOT_FOUND;
  if (registration != nullptr) {
    Registration* active = registrationFor(registration);
    // A key made for another protocol is treated like an unknown one.
    if (active == nullptr || active->protocol != known) return EFI_NOT_FOUND;
    auto next = nextForRegistration(*active);
    if (!next) return EFI_NOT_FOUND;
    // Moves the same mark as locateHandle, so an interface returned by one of the two calls is not
    // returned by the other.
    active->seenSequence = next->second->sequence;
    *interface = next->second->pointer;
    return EFI_SUCCESS;
  }
  const Interface* first = nullptr;
  // Without a registration the earliest install wins, which need not be on the oldest handle, so
  // the whole list is compared by sequence.
  for (Handle* handle : known->carriers) {
    const Interface* candidate = interfaceOn(*handle, *known);
    if (candidate && (!first || candidate->sequence < first->sequence)) first = candidate;
  }
  if (first == nullptr) return EFI_NOT_FOUND;
  *interface = first->pointer;
  return EFI_SUCCESS;
}

EFI_STATUS HandleDatabase::locateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath,
                                            EFI_HANDLE* device) const {
  if (protocol == nullptr || devicePath == nullptr || *devicePath == nullptr) return EFI_INVALID_PARAMETER;
  const auto* source = reinterpret_cast<const uint8_t*>(*devicePath);
  ProtocolRecord* wanted = existingProtocol(*protocol);
  ProtocolRecord* paths = existingProtocol(gEfiDevicePathProtocolGuid);
  if (wanted == nullptr || paths == nullptr) return EFI_NOT_FOUND;

  // The longest prefix first; among handles with the same path the first
  // made wins (two handles with one path is a bug of their own).
  Handle* best = nullptr;
  size_t bestSize = 0;
  for (const DevicePathIndex::Prefix& prefix : pathIndex_.prefixesOf(source)) {
    for (EFI_HANDLE candidate : *prefix.handles) {
      Handle* handle = lookup(candidate);
      if (handle == nullptr || !interfaceOn(*handle, *wanted)) continue;
      const Interface* path = interfaceOn(*handle, *paths);
      if (path == nullptr || path->pointer == nullptr) continue;
      // The index is of the paths as installed; the comparison is of the bytes now.
      auto matched = matchedPrefix(path->pointer, source);
      // The sizes must agree as well: if the path's bytes have changed since it was indexed, it
      // may match a different length and does not belong to this prefix.
      if (matched && *matched == prefix.size && (best == nullptr || handle->created < best->created)) best = handle;
    }
    // Shorter prefixes are tried only when no handle at this length has the wanted protocol, for
    // example when a partition's path matches but only its disk carries it.
    if (best != nullptr) {
      bestSize = prefix.size;
      break;
    }
  }
  if (best == nullptr) return EFI_NOT_FOUND;
  if (device == nullptr) return EFI_INVALID_PARAMETER;
  *device = best->self();
  *devicePath = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(source) + bestSize);
  return EFI_SUCCESS;
}

// --- notifications ----------------------------------------------------------------

EFI_STATUS HandleDatabase::registerProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** registration) {
  if (protocol == nullptr || registration == nullptr || !events_.isEvent(event)) return EFI_INVALID_PARAMETER;
  ProtocolRecord& record = protocolRecord(*protocol);
  // Starting at the current sequence makes everything installed so far count as seen.
  auto created = std::make_unique<Registration>(Registration{&record, event, nextSequence_});
  record.registrations.push_back(created.get());
  *registration = created.get();
  registrations_.push_back(std::move(created));
  return EFI_SUCCESS;
}

// Called by the event service when an event closes; one event may have several registrations. They
// are marked dead but stay in registrations_, so their keys are not reused and a copy held by
// notifyInstalled stays readable.
void HandleDatabase::dropNotifications(EFI_EVENT event) {
  for (const auto& registration : registrations_) {
    if (registration->event != event || !registration->live) continue;
    registration->live = false;
    std::erase(registration->protocol->registrations, registration.get());
  }
}

}  // namespace qx::host
