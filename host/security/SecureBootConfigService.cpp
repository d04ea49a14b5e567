/*
 * Plays the platform service that holds one pending secure-boot request until the firmware reports
 * it done. Calls enter through the thunks, which find the kept service of this power-on; several
 * of them only put an event on the timeline. The done mark lives in the machine's service state
 * and not in this object, so a request handled before a reset is not offered again after it.
 */
#include "host/security/SecureBootConfigService.h"

#include <stdexcept>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/security/ServiceCall.h"
#include "host/variables/VariableService.h"

namespace qx::host::security {

namespace {

constexpr EFI_GUID kSecureBootSettingGuid = {
    0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};
// Both the name shown in the events and the key of the machine's service state, so a change
// affects both.
constexpr const char* kService = "secure-boot-config";

SecureBootConfigService& service() {
  auto* found = Firmware::enter().kept<SecureBootConfigService>();
  if (found == nullptr) throw std::logic_error("no secure-boot configuration service in this power-on");
  return *found;
}

std::string flagged(const char* member, BOOLEAN value) { return std::string(member) + (value ? "(TRUE)" : "(FALSE)"); }

EFI_STATUS EFIAPI member0Thunk() {
  service().call("member-0");
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI member1Thunk() {
  service().call("member-1");
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI member2Thunk() {
  SecureBootConfigService& config = service();
  config.call("member-2", config.member2Result() ? "TRUE" : "FALSE");
  return config.member2Result() ? TRUE : FALSE;
}

EFI_STATUS EFIAPI member3Thunk(BOOLEAN value) {
  service().call(flagged("member-3", value));
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI member4Thunk(BOOLEAN value) { return service().setSecureBootEnable(value != 0); }

EFI_STATUS EFIAPI getRequestThunk(UINT8* request) { return service().getRequest(request); }

EFI_STATUS EFIAPI requestDoneThunk() {
  service().requestDone();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI member7Thunk() {
  service().call("member-7");
  return EFI_SUCCESS;
}

}  // namespace

// The position in this list is the member number the firmware calls, so the order must match
// SECURE_BOOT_CONFIG_PROTOCOL.
SecureBootConfigService::SecureBootConfigService(Firmware& firmware, SecureBootConfigSettings settings)
    : firmware_(firmware), settings_(settings), protocol_{member0Thunk,     member1Thunk, member2Thunk,
                                                          member3Thunk,     member4Thunk, getRequestThunk,
                                                          requestDoneThunk, member7Thunk} {}

void SecureBootConfigService::install() {
  EFI_HANDLE handle = nullptr;
  if (firmware_.handles().installProtocol(&handle, SecureBootConfigProtocolGuid, &protocol_) != EFI_SUCCESS) {
    throw std::runtime_error("cannot install the secure-boot configuration service");
  }
}

void SecureBootConfigService::call(const std::string& name, const std::string& result, nlohmann::json fields) {
  recordServiceCall(firmware_, kService, name, result, std::move(fields));
}

EFI_STATUS SecureBootConfigService::getRequest(UINT8* request) {
  // The event below reads *request whatever the status, so null must be turned away first.
  if (request == nullptr) return EFI_INVALID_PARAMETER;
  const nlohmann::json& state = firmware_.machine().serviceState(kService);
  // Before the first requestDone() the state need not be an object, and value() throws on anything
  // else.
  const bool done = state.is_object() && state.value("done", false);
  if (settings_.requestStatus == EFI_SUCCESS) *request = done ? SecureBootRequestNone : settings_.request;
  call("get-request", statusName(settings_.requestStatus), {{"request", *request}});
  return settings_.requestStatus;
}

EFI_STATUS SecureBootConfigService::setSecureBootEnable(bool enable) {
  // The variable holds one byte, 1 or 0; the status of the write goes both to the caller and into
  // the event.
  const uint8_t value = enable ? 1 : 0;
  EFI_STATUS status = firmware_.variables().set(u"SecureBootEnable", kSecureBootSettingGuid, 0x7, {&value, 1});
  call(enable ? "member-4(TRUE)" : "member-4(FALSE)", statusName(status));
  return status;
}

void SecureBootConfigService::requestDone() {
  // From here on a successful getRequest() yields SecureBootRequestNone, also after a reset.
  firmware_.machine().serviceState(kService)["done"] = true;
  call("request-done");
}

}  // namespace qx::host::security
