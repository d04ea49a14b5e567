/*
 * Turns a C++ driver object into a UEFI driver that callers reach through C function pointers.
 * Each protocol struct is stored beside a pointer to its HostDriver, so the static functions cast
 * the protocol pointer back to that pair and forward to the virtual supported, start and stop, or
 * to the shared name lookups. install() must come first: it sets the model that handles() goes
 * through and the handle that the open and close helpers name as agent.
 */
#include "host/devices/HostDriver.h"

#include <cstring>

#include "host/core/HandleDatabase.h"
#include "host/devices/DriverModel.h"

namespace qx::host {
namespace {

CHAR8 kLanguages2[] = "en";
CHAR8 kLanguages1[] = "eng";

// At most eight characters are compared, terminator included, so the match is exact for the short
// codes used here: "en-US" and "eng" both differ from "en" at the third character. A null language
// matches nothing.
bool languageIs(const CHAR8* language, const char* wanted) {
  return language != nullptr && std::strncmp(reinterpret_cast<const char*>(language), wanted, 8) == 0;
}

}  // namespace

HostDriver::HostDriver(std::string name, uint32_t version, const EFI_GUID* controllerProtocol)
    : name_(std::move(name)), controllerProtocol_(controllerProtocol) {
  // Each byte becomes one UTF-16 unit, which gives the right text only for ASCII names.
  wideName_.assign(name_.begin(), name_.end());
  // The thunks reach the owner by casting the protocol pointer to the enclosing struct, so
  // `protocol` has to stay the first member of Binding, Names1 and Names2.
  binding_.protocol.Supported = supportedThunk;
  binding_.protocol.Start = startThunk;
  binding_.protocol.Stop = stopThunk;
  binding_.protocol.Version = version;
  binding_.owner = this;
  names2_.protocol = {driverName2, controllerName2, kLanguages2};
  names2_.owner = this;
  names1_.protocol = {driverName1, controllerName1, kLanguages1};
  names1_.owner = this;
}

HandleDatabase& HostDriver::handles() { return model_->handles(); }

EFI_STATUS HostDriver::install(DriverModel& model) {
  model_ = &model;
  EFI_HANDLE handle = nullptr;
  const HandleDatabase::ProtocolInterfacePair pairs[] = {
      {&gEfiDriverBindingProtocolGuid, &binding_.protocol},
      {&gEfiComponentName2ProtocolGuid, &names2_.protocol},
      {&gEfiComponentNameProtocolGuid, &names1_.protocol},
  };
  EFI_STATUS status = model.handles().installMultiple(&handle, pairs);
  if (EFI_ERROR(status)) return status;
  // The handle exists only after the install, so the binding gets it afterwards; when the install
  // fails, handle_ is left as it was.
  handle_ = handle;
  binding_.protocol.ImageHandle = handle;
  binding_.protocol.DriverBindingHandle = handle;
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostDriver::supportedThunk(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE controller,
                                             EFI_DEVICE_PATH_PROTOCOL* remaining) {
  return reinterpret_cast<Binding*>(self)->owner->supported(controller, remaining);
}

EFI_STATUS EFIAPI HostDriver::startThunk(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE controller,
                                         EFI_DEVICE_PATH_PROTOCOL* remaining) {
  return reinterpret_cast<Binding*>(self)->owner->start(controller, remaining);
}

EFI_STATUS EFIAPI HostDriver::stopThunk(EFI_DRIVER_BINDING_PROTOCOL* self, EFI_HANDLE controller, UINTN count,
                                        EFI_HANDLE* children) {
  // A null list is fine with count 0 and becomes an empty span; with a larger count it would be
  // read through.
  if (count != 0 && children == nullptr) return EFI_INVALID_PARAMETER;
  return reinterpret_cast<Binding*>(self)->owner->stop(controller, std::span<const EFI_HANDLE>(children, count));
}

EFI_STATUS HostDriver::openByDriver(EFI_HANDLE controller, const EFI_GUID& protocol) {
  void* interface = nullptr;
  // This driver's handle is the agent and the controller is its own controller handle;
  // closeByDriver must name the same pair to end this opening.
  return handles().openProtocol(controller, &protocol, &interface, handle_, controller, EFI_OPEN_PROTOCOL_BY_DRIVER);
}

EFI_STATUS HostDriver::closeByDriver(EFI_HANDLE controller, const EFI_GUID& protocol) {
  return handles().closeProtocol(controller, &protocol, handle_, controller);
}

EFI_STATUS HostDriver::probeByDriver(EFI_HANDLE controller, const EFI_GUID& protocol) {
  EFI_STATUS status = openByDriver(controller, protocol);
  // EFI_ALREADY_STARTED is an error here too, so an opening that a running start holds is left
  // alone; closing it would take the controller from that start.
  if (EFI_ERROR(status)) return status;
  closeByDriver(controller, protocol);
  return EFI_SUCCESS;
}

template <typename Names>
EFI_STATUS HostDriver::driverNameIn(Names* self, const char* supportedLanguage, const CHAR8* language, CHAR16** name) {
  if (language == nullptr || name == nullptr) return EFI_INVALID_PARAMETER;
  if (!languageIs(language, supportedLanguage)) return EFI_UNSUPPORTED;
  *name = reinterpret_cast<CHAR16*>(self->owner->wideName_.data());
  return EFI_SUCCESS;
}

template <typename Names>
EFI_STATUS HostDriver::controllerNameIn(Names* self, const char* supportedLanguage, EFI_HANDLE controller,
                                        EFI_HANDLE child, const CHAR8* language, CHAR16** name) {
  if (language == nullptr) return EFI_INVALID_PARAMETER;
  if (!languageIs(language, supportedLanguage)) return EFI_UNSUPPORTED;
  if (name == nullptr || controller == nullptr) return EFI_INVALID_PARAMETER;
  HostDriver& driver = *self->owner;
  auto text = driver.controllerName(controller, child);
  if (!text) return EFI_UNSUPPORTED;
  // The text is copied into the driver because the caller gets a bare pointer. std::map does not
  // move its nodes, so names kept later for other pairs leave this one in place.
  auto& kept = driver.givenNames_[{controller, child}];
  kept = *text;
  *name = reinterpret_cast<CHAR16*>(kept.data());
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI HostDriver::driverName2(EFI_COMPONENT_NAME2_PROTOCOL* self, const CHAR8* language, CHAR16** name) {
  return driverNameIn(reinterpret_cast<Names2*>(self), "en", language, name);
}

EFI_STATUS EFIAPI HostDriver::controllerName2(EFI_COMPONENT_NAME2_PROTOCOL* self, EFI_HANDLE controller,
                                              EFI_HANDLE child, const CHAR8* language, CHAR16** name) {
  return controllerNameIn(reinterpret_cast<Names2*>(self), "en", controller, child, language, name);
}

EFI_STATUS EFIAPI HostDriver::driverName1(EFI_COMPONENT_NAME_PROTOCOL* self, const CHAR8* language, CHAR16** name) {
  return driverNameIn(reinterpret_cast<Names1*>(self), "eng", language, name);
}

EFI_STATUS EFIAPI HostDriver::controllerName1(EFI_COMPONENT_NAME_PROTOCOL* self, EFI_HANDLE controller,
                                              EFI_HANDLE child, const CHAR8* language, CHAR16** name) {
  return controllerNameIn(reinterpret_cast<Names1*>(self), "eng", controller, child, language, name);
}

}  // namespace qx::host
