// Handles and the protocol interfaces installed on them, with open-protocol
// information and protocol-installation notifications, as the boot services
// define them. The EFIAPI thunks forward here; host code uses the same calls.
//
// Handles, protocol GUID records and notification registrations keep their
// address for the whole power-on, so a stale handle or registration key never
// aliases a newer one; it is simply no longer valid.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include <uefi/BootServices.h>
#include <uefi/DevicePath.h>

#include "host/common/GuidHash.h"
#include "host/core/DevicePathIndex.h"

namespace qx::host {

class EventService;

class HandleDatabase {
 public:
  // How the database reaches the driver model when an interface in use must
  // be taken away (uninstall, reinstall, an exclusive open): the Firmware
  // plugs its DisconnectController/ConnectController in here.
  struct DriverModelHooks {
    // DisconnectController(controller, driverImage, NULL).
    std::function<EFI_STATUS(EFI_HANDLE controller, EFI_HANDLE driverImage)> disconnect;
    // ConnectController(controller, NULL, NULL, TRUE) after a reinstall or a failed removal.
    std::function<void(EFI_HANDLE controller)> connect;
  };

  struct ProtocolInterfacePair {
    const EFI_GUID* protocol;
    void* interface;
  };

  // Longest device path the database walks, a guard against paths without an end node.
  static constexpr size_t kMaxDevicePathBytes = 64 * 1024;

  // Registers with `events` to forget the notifications of closed events.
  explicit HandleDatabase(EventService& events);
  ~HandleDatabase();
  HandleDatabase(const HandleDatabase&) = delete;
  HandleDatabase& operator=(const HandleDatabase&) = delete;

  void setDriverModelHooks(DriverModelHooks hooks) { hooks_ = std::move(hooks); }

  // InstallProtocolInterface. *handle == nullptr creates a handle.
  // EFI_INVALID_PARAMETER for a NULL handle pointer, a *handle that is not a
  // handle, or a protocol already on it. Signals the protocol's registered
  // notify events; their functions run once the install is complete.
  EFI_STATUS installProtocol(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface);
  // UninstallProtocolInterface. EFI_INVALID_PARAMETER for an unknown handle,
  // EFI_NOT_FOUND when this interface of the protocol is not on it,
  // EFI_ACCESS_DENIED when a driver or child keeps it open. The handle goes
  // away with its last protocol.
  EFI_STATUS uninstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
  // ReinstallProtocolInterface: the same failures as uninstall; notifies like install.
  EFI_STATUS reinstallProtocol(EFI_HANDLE handle, const EFI_GUID& protocol, void* oldInterface, void* newInterface);

  // InstallMultipleProtocolInterfaces: all or nothing. EFI_INVALID_PARAMETER
  // for a NULL handle pointer or a protocol given twice or already installed,
  // EFI_ALREADY_STARTED when a device path given is already on some handle.
  // A handle created here is gone again (and *handle NULL) on failure.
  EFI_STATUS installMultiple(EFI_HANDLE* handle, std::span<const ProtocolInterfacePair> pairs);
  // UninstallMultipleProtocolInterfaces: all or nothing; EFI_INVALID_PARAMETER
  // when any of them cannot be removed.
  EFI_STATUS uninstallMultiple(EFI_HANDLE handle, std::span<const ProtocolInterfacePair> pairs);

  // nullptr when the handle is unknown or lacks the protocol. Records no open.
  void* find(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  // True when the handle carries the protocol, whatever its interface (marker
  // protocols are installed with a NULL one).
  bool hasProtocol(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  // Handles in creation order.
  std::vector<EFI_HANDLE> handlesWith(const EFI_GUID& protocol) const;
  std::vector<EFI_HANDLE> allHandles() const;
  bool isHandle(EFI_HANDLE handle) const;
  // Grows with every interface installed, removed or replaced: what a
  // caller found is still so while it stays the same.
  uint64_t changeCount() const { return changes_; }
  // The same for the interfaces of one protocol (0 while it never had one).
  uint64_t changeCount(const EFI_GUID& protocol) const;
  // Grows with every open BY_DRIVER or EXCLUSIVE of one of the handle's
  // interfaces and with every close on them (0 for an unknown handle): with
  // changeCount, what a driver's Supported found on the handle is still so
  // while both stay the same.
  uint64_t driverOpenCount(EFI_HANDLE handle) const;

  // OpenProtocol with the attribute rules of the driver model.
  // EFI_INVALID_PARAMETER for a NULL protocol, a NULL interface pointer
  // (except TEST_PROTOCOL), an unknown handle, agent or controller the
  // attributes require, a child opened on itself, or unknown attributes;
  // EFI_UNSUPPORTED when the handle lacks the protocol; EFI_ALREADY_STARTED
  // when the same agent already holds it BY_DRIVER (the interface is still
  // returned); EFI_ACCESS_DENIED when another agent holds it in a way that
  // excludes this open.
  EFI_STATUS openProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, void** interface, EFI_HANDLE agent,
                          EFI_HANDLE controller, UINT32 attributes);
  // EFI_INVALID_PARAMETER for a NULL protocol or an unknown handle, agent or
  // (non-NULL) controller; EFI_NOT_FOUND when the handle lacks the protocol or
  // the agent and controller hold no open of it.
  EFI_STATUS closeProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller);
  // EFI_INVALID_PARAMETER for a NULL protocol, EFI_NOT_FOUND when the handle
  // is unknown or lacks the protocol.
  EFI_STATUS openProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                     std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>& entries) const;
  // The open-protocol information of every protocol on the handle, in
  // install order of the protocols. EFI_INVALID_PARAMETER for an unknown handle.
  EFI_STATUS handleOpenInformation(EFI_HANDLE handle, std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY>& entries) const;
  // The protocols of a handle in install order; the GUID pointers stay valid
  // for the power-on. EFI_INVALID_PARAMETER for an unknown handle.
  EFI_STATUS protocolsPerHandle(EFI_HANDLE handle, std::vector<EFI_GUID*>& protocols) const;

  // LocateHandle. EFI_INVALID_PARAMETER for a NULL bufferSize, an unknown
  // search type, ByProtocol without a protocol, ByRegisterNotify with an
  // unknown registration, or a NULL buffer that would be written;
  // EFI_NOT_FOUND (and *bufferSize 0) for no match; EFI_BUFFER_TOO_SMALL with
  // the size needed. ByRegisterNotify yields one handle per call, each newly
  // installed or reinstalled interface once.
  EFI_STATUS locateHandle(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol, void* searchKey,
                          UINTN* bufferSize, EFI_HANDLE* buffer);
  // LocateProtocol. EFI_INVALID_PARAMETER for a NULL protocol or interface
  // pointer; EFI_NOT_FOUND (and *interface NULL) when none is installed or,
  // with a registration, none is new to it.
  EFI_STATUS locateProtocol(const EFI_GUID* protocol, void* registration, void** interface);
  // LocateDevicePath: the handle with the protocol whose device path is the
  // longest node-for-node prefix of *devicePath's first instance; *devicePath
  // then points at the rest. EFI_INVALID_PARAMETER for NULL arguments (device
  // is checked only once a handle matched), EFI_NOT_FOUND for no match.
  EFI_STATUS locateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath,
                              EFI_HANDLE* device) const;
  // RegisterProtocolNotify. EFI_INVALID_PARAMETER for NULL arguments or an
  // unknown event. Only interfaces installed after the call are reported.
  EFI_STATUS registerProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, void** registration);

 private:
  struct ProtocolRecord;
  struct Registration;
  struct OpenEntry;
  struct Interface;
  struct Handle;

  Handle* lookup(EFI_HANDLE handle) const;
  ProtocolRecord& protocolRecord(const EFI_GUID& protocol);
  ProtocolRecord* existingProtocol(const EFI_GUID& protocol) const;
  Interface* interfaceOn(Handle& handle, const ProtocolRecord& protocol) const;
  // The interface of the protocol on the handle; nullptr when either is unknown.
  Interface* installedOn(EFI_HANDLE handle, const EFI_GUID& protocol) const;
  EFI_STATUS addInterface(EFI_HANDLE* handle, const EFI_GUID& protocol, void* interface);
  EFI_STATUS releaseInterface(EFI_HANDLE handle, const EFI_GUID& protocol, void* interface);
  EFI_STATUS takeFromUsers(EFI_HANDLE handle, ProtocolRecord& protocol);
  void removeInterface(Handle& handle, ProtocolRecord& protocol);
  void removeHandleIfEmpty(Handle& handle);
  void noteDriverOpen(EFI_HANDLE handle);
  void notifyInstalled(ProtocolRecord& protocol);
  // The newest-to-the-registration interface: its handle and interface, or nullopt.
  std::optional<std::pair<Handle*, Interface*>> nextForRegistration(const Registration& registration) const;
  Registration* registrationFor(void* key) const;
  void dropNotifications(EFI_EVENT event);

  EventService& events_;
  DriverModelHooks hooks_;
  uint64_t nextSequence_ = 0;
  uint64_t changes_ = 0;
  std::vector<std::unique_ptr<Handle>> allHandles_;  // live and removed, see above
  std::vector<Handle*> liveHandles_;                 // creation order
  uint64_t handlesCreated_ = 0;
  DevicePathIndex pathIndex_;  // the device paths installed, for locateDevicePath
  std::unordered_map<const void*, Handle*> byAddress_;
  // Hashed: every protocol lookup starts here. No service walks this map, so
  // its order shows nowhere; the orders a caller sees come from the handles.
  std::unordered_map<EFI_GUID, std::unique_ptr<ProtocolRecord>, GuidHash, GuidEqual> protocols_;
  std::vector<std::unique_ptr<Registration>> registrations_;
};

}  // namespace qx::host
