/*
 * Builds one power-on of a machine and carries out the operations that touch several of its
 * services at once. Thunks come in through enter(), which finds the running instance in a
 * process-wide pointer and may throw from the observer before the service does its work.
 * Configuration table changes refresh the system table and signal the GUID's event group, whose
 * observer writes to the timeline; driver connections go through a replaceable connector and are
 * recorded afterwards. Exiting boot services and an expired watchdog both record first and then
 * end the power-on by throwing BootEnd.
 */
#include "host/core/Firmware.h"

#include <algorithm>
#include <stdexcept>

#include "host/common/GuidText.h"
#include "host/console/Console.h"
#include "host/core/BootEnd.h"
#include "host/core/BootServicesTable.h"
#include "host/core/ConnectionEvent.h"
#include "host/core/EventGroupNames.h"
#include "host/core/ExitBootServicesEvent.h"
#include "host/core/ServiceTableHeader.h"
#include "host/images/ImageService.h"
#include "host/machine/Machine.h"
#include "host/machine/Timeline.h"
#include "host/native/NativeCode.h"
#include "host/variables/RuntimeServicesTable.h"
#include "host/variables/VariableService.h"

namespace qx::host {

namespace {

Firmware* gCurrent = nullptr;

constexpr UINT32 kFirmwareRevision = 0x00010000;

}  // namespace

// Scopes nest: with A running, constructing B saves A and destroying B puts A back, so they must
// end in reverse order of creation.
Firmware::CurrentScope::CurrentScope(Firmware* firmware) : previous(gCurrent) { gCurrent = firmware; }
Firmware::CurrentScope::~CurrentScope() { gCurrent = previous; }

Firmware::Firmware(Machine& machine)
    : machine_(machine),
      scope_(this),
      events_(clock_),
      handles_(events_),
      watchdog_(events_, [this](const Watchdog::Expiry& expiry) { watchdogExpired(expiry); }),
      connector_(std::make_unique<NoDriverConnector>()),
      bootServices_(std::make_unique<BootServicesTable>()),
      runtimeServices_(std::make_unique<RuntimeServicesTable>()),
      firmwareVendor_(u"QX") {
  // Set before the first configuration table goes in below, since that install already signals a
  // group.
  events_.setGroupObserver([this](const EFI_GUID& group) { recordEventGroup(group); });
  handles_.setDriverModelHooks(HandleDatabase::DriverModelHooks{
      [this](EFI_HANDLE controller, EFI_HANDLE driverImage) {
        return disconnectController(controller, driverImage, nullptr);
      },
      [this](EFI_HANDLE controller) { connectController(controller, nullptr, nullptr, true); },
  });

  startTable(systemTable_, EFI_SYSTEM_TABLE_SIGNATURE, EFI_SYSTEM_TABLE_REVISION);
  // Points into the string's own buffer, so firmwareVendor_ must not change while the table is in
  // use.
  systemTable_.FirmwareVendor = reinterpret_cast<CHAR16*>(firmwareVendor_.data());
  systemTable_.FirmwareRevision = kFirmwareRevision;
  systemTable_.BootServices = bootServices_->table();
  systemTable_.RuntimeServices = runtimeServices_->table();

  variables_ = std::make_unique<VariableService>(machine_.store(), machine_.timeline());
  images_ = std::make_unique<ImageService>(*this);
  console_ = std::make_unique<Console>(*this);

  // Reserved before any table so that the DXE services are always the first entry.
  configurationTables_.reserve(16);
  // Going through the install path also fills in the entry count and pointer and seals the system
  // table set up above.
  installConfigurationTable(gEfiDxeServicesTableGuid, dxe_.table());
}

// Kept objects are popped newest first while the service members still exist; leaving it to the
// vector's destructor would not promise that order.
Firmware::~Firmware() {
  // Nothing may signal or record into a power-on that is being torn down.
  events_.setGroupObserver(nullptr);
  handles_.setDriverModelHooks({});
  while (!kept_.empty()) kept_.pop_back();
}

Firmware& Firmware::current() {
  if (gCurrent == nullptr) throw std::logic_error("no firmware is running");
  return *gCurrent;
}

Firmware* Firmware::running() { return gCurrent; }

Firmware& Firmware::enter(const char* service) {
  Firmware& firmware = current();
  // Calls made at native depth 0 are not counted. The count comes before the observer, so a call
  // that the observer ends by throwing is still included.
  if (native::depth() != 0) {
    native::noteServiceCall();
    firmware.images_->countServiceCall(service);
  }
  if (firmware.serviceCallObserver_) firmware.serviceCallObserver_();
  return firmware;
}

Timeline& Firmware::timeline() { return machine_.timeline(); }

EFI_BOOT_SERVICES* Firmware::bootServices() { return bootServices_->table(); }
EFI_RUNTIME_SERVICES* Firmware::runtimeServices() { return runtimeServices_->table(); }

// --- configuration tables ---------------------------------------------------------

void Firmware::installConfigurationTable(const EFI_GUID& guid, void* table) { setConfigurationTable(&guid, table); }

EFI_STATUS Firmware::setConfigurationTable(const EFI_GUID* guid, void* table) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  // Copied because guid may point into an entry of this very vector, which erase or push_back can
  // overwrite or move before the group is signalled.
  const EFI_GUID group = *guid;
  auto found = std::find_if(configurationTables_.begin(), configurationTables_.end(),
                            [&](const EFI_CONFIGURATION_TABLE& entry) { return entry.VendorGuid == group; });
  if (table == nullptr) {
    if (found == configurationTables_.end()) return EFI_NOT_FOUND;
    configurationTables_.erase(found);
  } else if (found != configurationTables_.end()) {
    found->VendorTable = table;
  } else {
    configurationTables_.push_back(EFI_CONFIGURATION_TABLE{group, table});
  }
  // An edit can change the count and move the storage, so both fields are rewritten each time. The
  // CRC follows them and the signal comes last, so notify functions find a finished table.
  systemTable_.NumberOfTableEntries = configurationTables_.size();
  systemTable_.ConfigurationTable = configurationTables_.empty() ? nullptr : configurationTables_.data();
  sealSystemTable();
  events_.signalGroup(group);
  return EFI_SUCCESS;
}

void* Firmware::configurationTable(const EFI_GUID& guid) const {
  for (const EFI_CONFIGURATION_TABLE& entry : configurationTables_) {
    if (entry.VendorGuid == guid) return entry.VendorTable;
  }
  return nullptr;
}

void Firmware::sealSystemTable() { sealTable(systemTable_); }

// --- driver model -------------------------------------------------------------------

void Firmware::setControllerConnector(std::unique_ptr<ControllerConnector> connector) {
  // Never left null, so connect and disconnect can call through it unchecked.
  connector_ = connector ? std::move(connector) : std::make_unique<NoDriverConnector>();
}

EventDevicePath Firmware::devicePathOf(EFI_HANDLE handle) const {
  return EventDevicePath(
      static_cast<const EFI_DEVICE_PATH_PROTOCOL*>(handles_.find(handle, gEfiDevicePathProtocolGuid)),
      HandleDatabase::kMaxDevicePathBytes);
}

EFI_STATUS Firmware::connectController(EFI_HANDLE controller, EFI_HANDLE* driverImages,
                                       EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, bool recursive) {
  if (!handles_.isHandle(controller)) return EFI_INVALID_PARAMETER;
  // The controller's path as it was before the drivers started on it.
  EventDevicePath path = devicePathOf(controller);
  const EFI_STATUS status = connector_->connect(controller, driverImages, remainingDevicePath, recursive);
  // Recorded whatever the status, and only once the connector returns, so a nested connect lands
  // on the timeline before its parent.
  timeline().record("connect", std::make_shared<ConnectionEvent>(std::move(path), status, recursive));
  return status;
}

EFI_STATUS Firmware::disconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  if (!handles_.isHandle(controller)) return EFI_INVALID_PARAMETER;
  // A null driver image or child is passed on as given; only non-null ones must be handles.
  if (driverImage != nullptr && !handles_.isHandle(driverImage)) return EFI_INVALID_PARAMETER;
  if (child != nullptr && !handles_.isHandle(child)) return EFI_INVALID_PARAMETER;
  EventDevicePath path = devicePathOf(controller);
  const EFI_STATUS status = connector_->disconnect(controller, driverImage, child);
  timeline().record("disconnect", std::make_shared<ConnectionEvent>(std::move(path), status, std::nullopt));
  return status;
}

// --- the end of boot services ---------------------------------------------------------

EFI_STATUS Firmware::exitBootServices(EFI_HANDLE image, UINTN mapKey) {
  // A stale key returns before anything has changed, so the caller can fetch the map again and
  // retry.
  if (mapKey != pool_.mapKey()) return EFI_INVALID_PARAMETER;
  // Disarmed first, so that time spent in the notify functions below cannot end the boot as a
  // watchdog reset.
  watchdog_.set(0, 0, 0, nullptr);
  events_.signalGroup(gEfiEventBeforeExitBootServicesGuid);
  events_.signalGroup(gEfiEventExitBootServicesGuid);
  const std::string path = images_->devicePathTextOf(image);
  // The map is read after both groups are signalled, so memory changes made by notify functions
  // that ran are in the record.
  timeline().record("exit-boot-services", std::make_shared<ExitBootServicesEvent>(path, pool_.memoryMap()));
  throw BootEnd{BootEnd::Kind::OsLoader, EfiResetCold, path + " took the machine over"};
}

// --- event groups and the watchdog -------------------------------------------------------

void Firmware::nameEventGroup(const EFI_GUID& group, std::string name) {
  groupNames_[guidToText(group)] = std::move(name);
}

void Firmware::recordEventGroup(const EFI_GUID& group) {
  const std::string text = guidToText(group);
  std::string name;
  if (auto named = groupNames_.find(text); named != groupNames_.end()) {
    name = named->second;
  } else {
    name = std::string(eventGroupName(group));
  }
  // Tables installed before anyone listens are not worth a line each.
  if (name.empty() && events_.groupMemberCount(group) == 0) return;
  nlohmann::json fields = {{"guid", text}};
  if (!name.empty()) fields["name"] = name;
  // A named group reads as "name (GUID)" even without members; an unnamed one with a member reads
  // as the bare GUID.
  timeline().record("event-group", std::move(fields), name.empty() ? text : name + " (" + text + ")");
}

void Firmware::watchdogExpired(const Watchdog::Expiry& expiry) {
  nlohmann::json fields = {
      {"type", "cold"}, {"cause", "watchdog"}, {"timeout_s", expiry.timeoutSeconds}, {"code", expiry.code}};
  if (!expiry.data.empty()) fields["data"] = expiry.data;
  // Must precede the throw, which leaves through whatever call made the watchdog expire. A timeout
  // of 300 reads "ran out after 300 s".
  timeline().record("reset", std::move(fields),
                    "cold reset: the watchdog ran out after " + std::to_string(expiry.timeoutSeconds) + " s");
  throw BootEnd{BootEnd::Kind::Reset, EfiResetCold, "the watchdog timer ran out"};
}

}  // namespace qx::host
