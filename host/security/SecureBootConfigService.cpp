#include "host/security/SecureBootConfigService.h"

#include <stdexcept>

#include "host/common/EfiStatusText.h"
#include "host/core/Firmware.h"
#include "host/machine/Machine.h"
#include "host/variables/VariableService.h"
#include "host/security/ServiceCall.h"

namespace qx::host::security {

namespace {

constexpr EFI_GUID kSecureBootSettingGuid = {0xF0A30BC7, 0xAF08, 0x4556, {0x99, 0xC4, 0x00, 0x10, 0x09, 0xC9, 0x3A, 0x44}};
constexpr const char* kService = "secure-boot-config";

SecureBootConfigService& service() {
  auto* found = Firmware::enter().kept<SecureBootConfigService>();
  if (found == nullptr) throw std::logic_error("no secure-boot configuration service in this power-on");
  return *found;
}

EFI_STATUS EFIAPI member0Thunk() {
  service().call(0);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI member1Thunk() {
  service().call(1);
  return EFI_SUCCESS;
}

BOOLEAN EFIAPI member2Thunk() {
  SecureBootConfigService& config = service();
  config.call(2, {{"result", config.member2Result()}});
  return config.member2Result() ? TRUE : FALSE;
}

EFI_STATUS EFIAPI member3Thunk(BOOLEAN value) {
  service().call(3, {{"value", value != 0}});
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI member4Thunk(BOOLEAN value) { return service().setSecureBootEnable(value != 0); }

EFI_STATUS EFIAPI getRequestThunk(UINT8* request) { return service().getRequest(request); }

EFI_STATUS EFIAPI requestDoneThunk() {
  service().requestDone();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI member7Thunk() {
  service().call(7);
  return EFI_SUCCESS;
}

}  // namespace

SecureBootConfigService::SecureBootConfigService(Firmware& firmware, SecureBootConfigSettings settings)
    : firmware_(firmware),
      settings_(settings),
      protocol_{member0Thunk,    member1Thunk,    member2Thunk,     member3Thunk,
                member4Thunk,    getRequestThunk, requestDoneThunk, member7Thunk} {}

void SecureBootConfigService::install() {
  EFI_HANDLE handle = nullptr;
  if (firmware_.handles().installProtocol(&handle, SecureBootConfigProtocolGuid, &protocol_) != EFI_SUCCESS) {
    throw std::runtime_error("cannot install the secure-boot configuration service");
  }
}

void SecureBootConfigService::call(int member, nlohmann::json fields, const std::string& detail) {
  recordServiceCall(firmware_, kService, member, std::move(fields), detail);
}

EFI_STATUS SecureBootConfigService::getRequest(UINT8* request) {
  if (request == nullptr) return EFI_INVALID_PARAMETER;
  const nlohmann::json& state = firmware_.machine().serviceState(kService);
  const bool done = state.is_object() && state.value("done", false);
  if (settings_.requestStatus == EFI_SUCCESS) *request = done ? SecureBootRequestNone : settings_.request;
  call(5, {{"request", *request}, {"status", statusName(settings_.requestStatus)}},
       "request " + std::to_string(*request));
  return settings_.requestStatus;
}

EFI_STATUS SecureBootConfigService::setSecureBootEnable(bool enable) {
  const uint8_t value = enable ? 1 : 0;
  EFI_STATUS status = firmware_.variables().set(u"SecureBootEnable", kSecureBootSettingGuid, 0x7, {&value, 1});
  call(4, {{"value", enable}, {"status", statusName(status)}}, enable ? "secure boot on" : "secure boot off");
  return status;
}

void SecureBootConfigService::requestDone() {
  firmware_.machine().serviceState(kService)["done"] = true;
  call(6, {}, "request processed");
}

}  // namespace qx::host::security
