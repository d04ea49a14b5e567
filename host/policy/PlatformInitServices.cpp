/*
 * Turns the optional platform_services section of a machine description into protocol tables that
 * firmware can call, and records their calls on the timeline. installPlatformInitServices parses
 * the section into one state object kept by the firmware, points the tables at the thunks and
 * installs a protocol for each service described. The thunks are plain functions, so they find
 * that object again through services(), answer from its description and return through record().
 * The description stays live state: a remote key press can change later answers. Marker protocols
 * are watched through notify events whether or not the section exists.
 */
#include "host/policy/PlatformInitServices.h"

#include <cstring>
#include <stdexcept>

#include <qx/PlatformBdsHooks.h>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/console/KeyName.h"
#include "host/core/Firmware.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/DescriptionValues.h"
#include "host/machine/Machine.h"
#include "host/machine/Timeline.h"
#include "host/policy/PlatformHooksDriver.h"

namespace qx::host {
namespace {

EFI_STATUS statusOf(const DescriptionNode& node) {
  auto status = parseStatus(node.asString());
  // The dereference below relies on fail() not returning.
  if (!status) node.fail("not a status name such as \"EFI_SUCCESS\"");
  return *status;
}

// The state behind the services' thunks, kept by the firmware of the power-on.
struct PlatformInitServices {
  // Not just parsed input: remoteKeyPressed sets flags in it, and the thunks hand out pointers
  // into its device paths, so those vectors must not be resized after installation.
  PlatformServicesDescription description;
  REMOTE_BOOT_CONTROL_PROTOCOL remote{};
  PLATFORM_VIDEO_PATH_PROTOCOL video{};
  PRE_END_OF_DXE_PROTOCOL preEndOfDxe{};
  SETUP_ACCESS_PROTOCOL setup{};
  BOOT_ACTION_QUERY_PROTOCOL bootAction{};
  PLATFORM_MODE_RESET_PROTOCOL modeReset{};
  EFI_DEFERRED_IMAGE_LOAD_PROTOCOL deferred{};
  // The address of these bytes is itself the installed interface, with no function table around
  // it, so the vector must keep its storage once installed.
  std::vector<uint8_t> bootFlags;
  // The array whose address remoteHotKeys gives to callers, copied from the description at
  // installation.
  std::vector<EFI_KEY_DATA> hotKeys;
};

// Looks the state up on each call because the thunks get no pointer to it. A thunk reached before
// the state was kept throws instead of working on a null pointer.
PlatformInitServices& services() {
  PlatformInitServices* services = Firmware::enter().kept<PlatformInitServices>();
  if (services == nullptr) throw std::logic_error("platform services called without being installed");
  return *services;
}

// Hands the result back unchanged, so a thunk can log and answer in one statement. Each thunk
// calls services() or Firmware::enter() before it gets here, while this function takes the
// firmware from current(). A paused boot, for example, logs the text "remote-boot-control pause:
// TRUE".
template <typename Result>
Result record(const char* service, const char* call, Result result, const std::string& resultText) {
  Firmware::current().timeline().record("platform-service",
                                        {{"service", service}, {"call", call}, {"result", resultText}},
                                        std::string(service) + " " + call + ": " + resultText);
  return result;
}

// Naming BOOLEAN explicitly keeps the template from deducing another type from the conditional
// expression.
BOOLEAN recordFlag(const char* call, bool value) {
  return record<BOOLEAN>("remote-boot-control", call, value ? TRUE : FALSE, value ? "TRUE" : "FALSE");
}

BOOLEAN EFIAPI remoteGetConsole(EFI_DEVICE_PATH_PROTOCOL** console) {
  PlatformInitServices& self = services();
  std::vector<uint8_t>& path = self.description.remoteBootControl->remoteConsole;
  // On this way out *console is left untouched, so a caller must look at the answer before using
  // the pointer.
  if (console == nullptr || path.empty()) return recordFlag("remote-console", false);
  *console = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data());
  // The caller receives a pointer into the description's own bytes and must not free it.
  return record<BOOLEAN>("remote-boot-control", "remote-console", TRUE, devicePathToText(path));
}
// This flag, like those for the firmware menu and the pause, is read afresh on each call, so the
// answer can turn from FALSE to TRUE after a hot key press.
BOOLEAN EFIAPI remoteMedia() {
  return recordFlag("remote-media", services().description.remoteBootControl->remoteMedia);
}
BOOLEAN EFIAPI remoteFirmwareMenu() {
  return recordFlag("firmware-menu", services().description.remoteBootControl->firmwareMenu);
}
BOOLEAN EFIAPI remotePause() { return recordFlag("pause", services().description.remoteBootControl->pause); }
BOOLEAN EFIAPI remoteEmptyLocalInput() {
  return recordFlag("empty-local-input", services().description.remoteBootControl->emptyLocalInput);
}
BOOLEAN EFIAPI remoteConsoleActive() {
  return recordFlag("remote-console-active", services().description.remoteBootControl->remoteConsoleActive);
}
VOID EFIAPI remoteMediaPrepared() {
  // The returned state is not needed, but the call still enters the firmware and throws if the
  // services were not installed. Other thunks that need no state do the same.
  services();
  record<int>("remote-boot-control", "remote-media-prepared", 0, "done");
}
const char* requestName(PlatformServicesDescription::RemoteBootControl::Request request) {
  using Request = PlatformServicesDescription::RemoteBootControl::Request;
  // There is no default case, so a compiler can warn when a new request is added without a name
  // here.
  switch (request) {
    case Request::FirmwareMenu: return "firmware-menu";
    case Request::Pause: return "pause";
    case Request::RemoteMedia: return "remote-media";
    case Request::None: break;
  }
  return "none";
}

// A remote hot key pressed at the machine: the request it stands for is
// made, and the members asking for it answer TRUE for the rest of the boot.
EFI_STATUS EFIAPI remoteKeyPressed(EFI_KEY_DATA* key) {
  using Request = PlatformServicesDescription::RemoteBootControl::Request;
  // Taken by reference so that the flags set below last beyond this call.
  PlatformServicesDescription::RemoteBootControl& control = *services().description.remoteBootControl;
  std::string text = key != nullptr ? keyName(*key) : "NULL";
  if (key != nullptr && control.hotKeys) {
    for (size_t index = 0; index < control.hotKeys->size(); ++index) {
      // Scan code and character decide the match. The shift and toggle state is not compared, so
      // of two listed keys that differ only in it, the first one is taken.
      const EFI_INPUT_KEY& listed = (*control.hotKeys)[index].Key;
      if (listed.ScanCode != key->Key.ScanCode || listed.UnicodeChar != key->Key.UnicodeChar) continue;
      // The parser appends to hotKeys and hotKeyRequests once per item, so the same index fits
      // both. Anything that changes one list must change the other.
      const Request request = control.hotKeyRequests[index];
      // Or-ing means a request can set a flag but never clear one. If pause is already true, a
      // firmware-menu key leaves it true and sets firmwareMenu beside it.
      control.firmwareMenu |= request == Request::FirmwareMenu;
      control.pause |= request == Request::Pause;
      control.remoteMedia |= request == Request::RemoteMedia;
      if (request != Request::None) text += std::string(" requests ") + requestName(request);
      break;
    }
  }
  // The configured status is returned for a null key and for an unlisted key as well; the recorded
  // text shows whether a request was made.
  return record("remote-boot-control", "key-pressed", control.keyStatus, text + ": " + statusName(control.keyStatus));
}
EFI_STATUS EFIAPI remoteHotKeys(UINTN* count, EFI_KEY_DATA** keys) {
  PlatformInitServices& self = services();
  if (count == nullptr || keys == nullptr) {
    return record("remote-boot-control", "hot-keys", EFI_INVALID_PARAMETER, statusName(EFI_INVALID_PARAMETER));
  }
  // A missing list and an empty one differ: without hot_keys the answer is EFI_NOT_FOUND, while an
  // empty array gives EFI_SUCCESS with a count of 0.
  if (!self.description.remoteBootControl->hotKeys) {
    return record("remote-boot-control", "hot-keys", EFI_NOT_FOUND, statusName(EFI_NOT_FOUND));
  }
  *count = self.hotKeys.size();
  *keys = self.hotKeys.data();
  return record("remote-boot-control", "hot-keys", EFI_SUCCESS, std::to_string(self.hotKeys.size()) + " keys");
}

EFI_DEVICE_PATH_PROTOCOL* EFIAPI videoPath() {
  // The optional can be dereferenced unchecked because this service is installed only when
  // videoPath has a value. The setup-access, boot-action and remote thunks rest on the same
  // condition.
  std::vector<uint8_t>& path = *services().description.videoPath;
  if (path.empty()) return record<EFI_DEVICE_PATH_PROTOCOL*>("platform-video-path", "video-path", nullptr, "NULL");
  return record("platform-video-path", "video-path", reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(path.data()),
                devicePathToText(path));
}

EFI_STATUS EFIAPI beforeEndOfDxe(PRE_END_OF_DXE_PROTOCOL*, BOOLEAN flag) {
  services();
  // The flag affects nothing but the recorded call name; the answer is EFI_SUCCESS either way.
  return record("pre-end-of-dxe", flag ? "before-end-of-dxe(TRUE)" : "before-end-of-dxe(FALSE)", EFI_SUCCESS,
                statusName(EFI_SUCCESS));
}

EFI_STATUS EFIAPI setupCheckAccess() {
  const EFI_STATUS status = *services().description.setupAccess;
  return record("setup-access", "check-access", status, statusName(status));
}
EFI_STATUS EFIAPI setupBootStarted() {
  services();
  return record("setup-access", "boot-started", EFI_SUCCESS, statusName(EFI_SUCCESS));
}
EFI_STATUS EFIAPI setupSecurityStage() {
  services();
  return record("setup-access", "security-stage", EFI_SUCCESS, statusName(EFI_SUCCESS));
}

EFI_STATUS EFIAPI queryBootAction(UINT32* action) {
  const PlatformServicesDescription::BootAction& answer = *services().description.bootAction;
  if (action == nullptr) {
    return record("boot-action-query", "query", EFI_INVALID_PARAMETER, statusName(EFI_INVALID_PARAMETER));
  }
  // The output is written only when the status is not an error. With the defaults the caller gets
  // EFI_SUCCESS and action 5; with an error status *action keeps its old value and the recorded
  // text leaves the action out.
  if (!EFI_ERROR(answer.status)) *action = answer.action;
  return record(
      "boot-action-query", "query", answer.status,
      statusName(answer.status) + (EFI_ERROR(answer.status) ? "" : ", action " + std::to_string(answer.action)));
}

EFI_STATUS EFIAPI resetPlatformMode() {
  services();
  return record("platform-mode-reset", "reset-platform-mode", EFI_SUCCESS, statusName(EFI_SUCCESS));
}

EFI_STATUS EFIAPI deferredImageInfo(EFI_DEFERRED_IMAGE_LOAD_PROTOCOL*, UINTN index, EFI_DEVICE_PATH_PROTOCOL** path,
                                    VOID** image, UINTN* imageSize, BOOLEAN* bootOption) {
  PlatformInitServices& self = services();
  if (path == nullptr || image == nullptr || imageSize == nullptr || bootOption == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // With two images, indexes 0 and 1 succeed and 2 gives EFI_NOT_FOUND, so a caller can count up
  // from 0 without knowing how many there are.
  if (index >= self.description.deferredImages.size()) return EFI_NOT_FOUND;
  // A reference, not a copy, because *path must still point at valid bytes after the return.
  PlatformServicesDescription::DeferredImage& deferred = self.description.deferredImages[index];
  *path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(deferred.devicePath.data());
  *image = nullptr;  // the loader reads it from its path
  *imageSize = 0;
  *bootOption = deferred.bootOption ? TRUE : FALSE;
  return record("deferred-image-load", "image-info", EFI_SUCCESS,
                std::to_string(index) + ": " + devicePathToText(deferred.devicePath));
}

VOID EFIAPI rootBridgesConnected() {
  // Not services(): this hook is placed in the table even when the description has no
  // platform_services section, and services() would throw then.
  Firmware::enter();
  record<int>("platform-hooks", "root-bridges-connected", 0, "done");
}

void install(Firmware& firmware, const EFI_GUID& guid, void* interface, const char* what) {
  // A null handle asks for a new one, so each protocol installed here sits on a handle of its own.
  // The interface may be null, as it is for a pure marker.
  EFI_HANDLE handle = nullptr;
  if (firmware.handles().installProtocol(&handle, guid, interface) != EFI_SUCCESS) {
    throw std::runtime_error(std::string("cannot install the ") + what);
  }
}

// The markers the stages install, each recorded as it appears.
struct Marker {
  const EFI_GUID* guid;
  const char* name;
};
// Static storage matters here: the address of each entry becomes the context of an event that
// fires long after recordMarkers has returned.
constexpr Marker kMarkers[] = {
    {&gEfiDxeSmmReadyToLockProtocolGuid, "EFI_DXE_SMM_READY_TO_LOCK_PROTOCOL"},
    {&HooksFilledProtocolGuid, "HooksFilledProtocol"},
    {&RemoteConsoleReadyProtocolGuid, "RemoteConsoleReadyProtocol"},
    {&RemoteConsoleActiveProtocolGuid, "RemoteConsoleActiveProtocol"},
    {&ConnectPhaseDoneProtocolGuid, "ConnectPhaseDoneProtocol"},
    {&AfterReadyToLockGuid, "AfterReadyToLock"},
    {&HotKeyWindowClosedProtocolGuid, "HotKeyWindowClosedProtocol"},
    {&PostSecurityStepsGuid, "PostSecuritySteps"},
    {&PreStartupDelayGuid, "PreStartupDelay"},
};

VOID EFIAPI markerInstalled(EFI_EVENT, VOID* context) {
  // The context is the kMarkers entry given when the event was created, which is how one callback
  // serves all the markers.
  const Marker& marker = *static_cast<const Marker*>(context);
  Firmware& firmware = Firmware::current();
  firmware.timeline().record("protocol-install", {{"name", marker.name}, {"guid", guidToText(*marker.guid)}},
                             std::string(marker.name) + " installed");
}

void recordMarkers(Firmware& firmware) {
  for (const Marker& marker : kMarkers) {
    // One event per marker, since the callback has no other way to tell which protocol appeared.
    // The registration value is required by the call but not used afterwards.
    EFI_EVENT event = nullptr;
    void* registration = nullptr;
    // The cast only satisfies the untyped context parameter; markerInstalled reads the entry as
    // const again.
    if (EFI_ERROR(firmware.events().createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, markerInstalled,
                                                const_cast<Marker*>(&marker), nullptr, &event)) ||
        EFI_ERROR(firmware.handles().registerProtocolNotify(marker.guid, event, &registration))) {
      throw std::runtime_error(std::string("cannot watch for ") + marker.name);
    }
  }
}

PlatformServicesDescription::RemoteBootControl::ConsoleReady consoleReadyOf(const DescriptionNode& node) {
  using ConsoleReady = PlatformServicesDescription::RemoteBootControl::ConsoleReady;
  const std::string when = node.asString();
  if (when == "end-of-dxe") return ConsoleReady::EndOfDxe;
  if (when == "power-on") return ConsoleReady::PowerOn;
  if (when == "never") return ConsoleReady::Never;
  // No return follows because fail() does not come back.
  node.fail("\"end-of-dxe\", \"power-on\" or \"never\"");
}

struct RemoteHotKey {
  EFI_KEY_DATA key{};
  // Value-initialized to None, the first enumerator, which is what a key without a "request"
  // member keeps.
  PlatformServicesDescription::RemoteBootControl::Request request{};
};

// "F5", or {"key": "Ctrl+P", "request": "firmware-menu"}.
RemoteHotKey remoteHotKeyOf(const DescriptionNode& item) {
  using Request = PlatformServicesDescription::RemoteBootControl::Request;
  RemoteHotKey hotKey;
  const DescriptionNode* keyNode = &item;
  // Declared outside the branch because keyNode may point into it until the end of the function.
  std::optional<DescriptionNode> member;
  if (item.json().is_object()) {
    item.allowOnly({"key", "request"});
    member = item.at("key");
    keyNode = &*member;
    if (auto request = item.find("request")) {
      const std::string name = request->asString();
      if (name == "firmware-menu") {
        hotKey.request = Request::FirmwareMenu;
      } else if (name == "pause") {
        hotKey.request = Request::Pause;
      } else if (name == "remote-media") {
        hotKey.request = Request::RemoteMedia;
      } else {
        // "none" is rejected too; a key that requests nothing is written without the member.
        request->fail("\"firmware-menu\", \"pause\" or \"remote-media\"");
      }
    }
  }
  const std::string name = keyNode->asString();
  std::optional<EFI_KEY_DATA> key = parseKeyName(name);
  if (!key) keyNode->fail("\"" + name + "\" is not a key (a hot key has no time)");
  hotKey.key = *key;
  return hotKey;
}

VOID EFIAPI remoteConsoleReady(EFI_EVENT, VOID*) {
  // The event is created without a context, so the firmware has to come from current().
  Firmware& firmware = Firmware::current();
  install(firmware, RemoteConsoleReadyProtocolGuid, nullptr, "remote console ready marker");
}

// The engine's remote console is set up once DXE has ended; before that the
// platform has nothing to say about it.
void announceRemoteConsole(Firmware& firmware, PlatformServicesDescription::RemoteBootControl::ConsoleReady when) {
  using ConsoleReady = PlatformServicesDescription::RemoteBootControl::ConsoleReady;
  // Never matches neither branch, so the marker is not installed from here.
  if (when == ConsoleReady::PowerOn) {
    install(firmware, RemoteConsoleReadyProtocolGuid, nullptr, "remote console ready marker");
  } else if (when == ConsoleReady::EndOfDxe) {
    EFI_EVENT event = nullptr;
    // Passing the group GUID ties the event to the end-of-DXE signal, so nobody has to signal this
    // event directly.
    if (EFI_ERROR(firmware.events().createEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, remoteConsoleReady, nullptr,
                                                &gEfiEndOfDxeEventGroupGuid, &event))) {
      throw std::runtime_error("cannot wait for the end of DXE");
    }
  }
}

}  // namespace

// Reads each member independently. An absent member keeps its default, and for the optionals that
// means the service is not installed, whereas an empty object such as "remote_boot_control": {}
// does install it with default answers. Unknown member names are refused by allowOnly.
PlatformServicesDescription parsePlatformServices(const DescriptionNode& node) {
  node.allowOnly({"remote_boot_control", "setup_access", "boot_action", "platform_mode_reset", "video_path",
                  "pre_end_of_dxe", "boot_flags", "deferred_images"});
  PlatformServicesDescription description;
  if (auto remote = node.find("remote_boot_control")) {
    remote->allowOnly({"remote_console", "console_ready", "remote_console_active", "remote_media", "firmware_menu",
                       "pause", "empty_local_input", "hot_keys", "key_status"});
    PlatformServicesDescription::RemoteBootControl control;
    if (auto console = remote->find("remote_console")) control.remoteConsole = readDevicePath(*console);
    if (auto flag = remote->find("remote_console_active")) control.remoteConsoleActive = flag->asBool();
    if (auto flag = remote->find("remote_media")) control.remoteMedia = flag->asBool();
    if (auto flag = remote->find("firmware_menu")) control.firmwareMenu = flag->asBool();
    if (auto flag = remote->find("pause")) control.pause = flag->asBool();
    if (auto flag = remote->find("empty_local_input")) control.emptyLocalInput = flag->asBool();
    if (auto ready = remote->find("console_ready")) control.consoleReady = consoleReadyOf(*ready);
    if (auto keys = remote->find("hot_keys")) {
      std::vector<EFI_KEY_DATA> hotKeys;
      for (const DescriptionNode& item : keys->items()) {
        const RemoteHotKey key = remoteHotKeyOf(item);
        hotKeys.push_back(key.key);
        control.hotKeyRequests.push_back(key.request);
      }
      // Assigned even when the array was empty, which keeps an empty list distinct from an absent
      // one.
      control.hotKeys = std::move(hotKeys);
    }
    if (auto status = remote->find("key_status")) control.keyStatus = statusOf(*status);
    description.remoteBootControl = std::move(control);
  }
  if (auto setup = node.find("setup_access")) {
    setup->allowOnly({"status"});
    // Set before "status" is looked up, so "setup_access": {} means the service exists and answers
    // EFI_SUCCESS.
    description.setupAccess = EFI_SUCCESS;
    if (auto status = setup->find("status")) description.setupAccess = statusOf(*status);
  }
  if (auto action = node.find("boot_action")) {
    action->allowOnly({"status", "action"});
    PlatformServicesDescription::BootAction answer;
    if (auto status = action->find("status")) answer.status = statusOf(*status);
    // The limit given to asUnsigned makes the narrowing cast lossless.
    if (auto value = action->find("action")) answer.action = static_cast<uint32_t>(value->asUnsigned(UINT32_MAX));
    description.bootAction = answer;
  }
  if (auto reset = node.find("platform_mode_reset")) description.platformModeReset = reset->asBool();
  if (auto video = node.find("video_path")) {
    // JSON null yields a present but empty path: the service is installed and answers NULL.
    // Leaving the member out installs no service.
    description.videoPath = video->json().is_null() ? std::vector<uint8_t>{} : readDevicePath(*video);
  }
  if (auto pre = node.find("pre_end_of_dxe")) description.preEndOfDxe = pre->asBool();
  if (auto flags = node.find("boot_flags")) {
    description.bootFlags = readHexBytes(*flags);
    // Firmware gets a bare pointer with no length, so too short a block has to be refused here.
    // Longer ones are accepted.
    if (description.bootFlags->size() < PlatformBootFlagsSize) {
      flags->fail("the boot flags are " + std::to_string(PlatformBootFlagsSize) + " bytes or more");
    }
  }
  if (auto images = node.find("deferred_images")) {
    for (const DescriptionNode& item : images->items()) {
      item.allowOnly({"device_path", "boot_option"});
      PlatformServicesDescription::DeferredImage image;
      image.devicePath = readDevicePath(item.at("device_path"));
      if (auto flag = item.find("boot_option")) image.bootOption = flag->asBool();
      description.deferredImages.push_back(std::move(image));
    }
  }
  return description;
}

// Expects the PlatformHooksDriver to have been kept already, as installPolicyPlatform does;
// otherwise the root-bridge hook is left out of the table.
void installPlatformInitServices(Firmware& firmware, Machine& machine) {
  // Comes first so that the watch is in place before this function installs a marker itself, as it
  // does for a console that is ready at power-on.
  recordMarkers(firmware);
  if (auto* hooks = firmware.kept<PlatformHooksDriver>()) {
    auto hook = &rootBridgesConnected;
    // Copies the function pointer itself into its slot, which is addressed by byte offset rather
    // than as a struct member.
    std::memcpy(hooks->table() + PlatformBdsHooksRootBridgesConnectedOffset, &hook, sizeof(hook));
  }

  const nlohmann::json& json = machine.json();
  // The markers and the root-bridge hook are already set up at this point, so they work without
  // the section.
  if (!json.is_object() || !json.contains("platform_services")) return;
  // Kept before anything is installed, because the protocols below are given addresses inside this
  // object.
  auto& self = firmware.keep(std::make_unique<PlatformInitServices>());
  self.description = parsePlatformServices(DescriptionNode(json.at("platform_services"), "$.platform_services"));
  const PlatformServicesDescription& description = self.description;
  if (description.remoteBootControl) {
    self.remote.GetRemoteConsole = remoteGetConsole;
    self.remote.RemoteMediaBootRequested = remoteMedia;
    self.remote.FirmwareMenuRequested = remoteFirmwareMenu;
    self.remote.PauseRequested = remotePause;
    self.remote.EmptyLocalInput = remoteEmptyLocalInput;
    self.remote.RemoteConsoleActive = remoteConsoleActive;
    self.remote.RemoteMediaPrepared = remoteMediaPrepared;
    self.remote.RemoteKeyPressed = remoteKeyPressed;
    self.remote.GetRemoteHotKeys = remoteHotKeys;
    if (description.remoteBootControl->hotKeys) self.hotKeys = *description.remoteBootControl->hotKeys;
    install(firmware, RemoteBootControlProtocolGuid, &self.remote, "remote boot control");
    // Follows the protocol's installation, so whoever is notified by a power-on marker can already
    // find the remote boot control.
    announceRemoteConsole(firmware, description.remoteBootControl->consoleReady);
  }
  if (description.videoPath) {
    self.video.GetVideoPath = videoPath;
    install(firmware, PlatformVideoPathProtocolGuid, &self.video, "platform video path");
  }
  if (description.preEndOfDxe) {
    self.preEndOfDxe.BeforeEndOfDxe = beforeEndOfDxe;
    install(firmware, PreEndOfDxeProtocolGuid, &self.preEndOfDxe, "pre-end-of-DXE service");
  }
  if (description.bootFlags) {
    // The copy, not the description's vector, is what firmware sees, so writes through the
    // interface leave the description unchanged.
    self.bootFlags = *description.bootFlags;
    install(firmware, PlatformBootFlagsProtocolGuid, self.bootFlags.data(), "platform boot flags");
  }
  if (description.setupAccess) {
    self.setup.CheckAccess = setupCheckAccess;
    self.setup.BootStarted = setupBootStarted;
    self.setup.SecurityStage = setupSecurityStage;
    install(firmware, SetupAccessProtocolGuid, &self.setup, "setup access service");
  }
  if (description.bootAction) {
    self.bootAction.QueryAction = queryBootAction;
    install(firmware, BootActionQueryProtocolGuid, &self.bootAction, "boot-action query");
  }
  if (description.platformModeReset) {
    self.modeReset.ResetPlatformMode = resetPlatformMode;
    install(firmware, PlatformModeResetProtocolGuid, &self.modeReset, "platform-mode reset");
  }
  // With no images the protocol is absent altogether, rather than present with an empty list.
  if (!description.deferredImages.empty()) {
    self.deferred.GetImageInfo = deferredImageInfo;
    install(firmware, gEfiDeferredImageLoadProtocolGuid, &self.deferred, "deferred image load");
  }
}

}  // namespace qx::host
