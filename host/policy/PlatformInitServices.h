#pragma once
// The maker's services that the platform and hot-key stages consult, as the
// machine description's optional "platform_services" section gives them
// (docs/platform-services.md). Each member installs one service; every call
// the firmware makes is recorded on the timeline as "platform-service"
// {service, call, result}. Without the member the service is absent.
//
// Installed on every power-on besides: a record of the markers the stages
// install ("protocol-install" {name, guid}) and of the platform hook the
// root-bridge connection calls ("platform-service" root-bridges-connected).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <qx/BootActionQuery.h>
#include <qx/PlatformInitServices.h>
#include <uefi/Protocol/DeferredImageLoad.h>

#include "host/machine/DescriptionNode.h"

namespace qx::host {

class Firmware;
class Machine;

struct PlatformServicesDescription {
  struct RemoteBootControl {
    // When the platform says the remote console is ready (installs
    // RemoteConsoleReadyProtocol): as the end of DXE is signalled, once the
    // engine's session is set up; at power-on, before the firmware watches
    // for it; or never.
    enum class ConsoleReady { EndOfDxe, PowerOn, Never };
    // What a remote hot key asks of the boot once it is pressed.
    enum class Request { None, FirmwareMenu, Pause, RemoteMedia };
    std::vector<uint8_t> remoteConsole;  // empty: member 0 answers FALSE
    ConsoleReady consoleReady = ConsoleReady::EndOfDxe;
    bool remoteConsoleActive = false;
    bool remoteMedia = false;
    bool firmwareMenu = false;
    bool pause = false;
    bool emptyLocalInput = false;
    std::optional<std::vector<EFI_KEY_DATA>> hotKeys;  // nullopt: member 13 fails
    std::vector<Request> hotKeyRequests;               // one for each of hotKeys
    EFI_STATUS keyStatus = EFI_SUCCESS;
  };
  struct BootAction {
    EFI_STATUS status = EFI_SUCCESS;
    uint32_t action = 5;
  };
  struct DeferredImage {
    std::vector<uint8_t> devicePath;
    bool bootOption = false;
  };
  std::optional<RemoteBootControl> remoteBootControl;
  std::optional<EFI_STATUS> setupAccess;  // member 0's answer
  std::optional<BootAction> bootAction;
  bool platformModeReset = false;
  std::optional<std::vector<uint8_t>> videoPath;  // empty: member 0 answers NULL
  bool preEndOfDxe = false;
  std::optional<std::vector<uint8_t>> bootFlags;
  std::vector<DeferredImage> deferredImages;
};

// Reads "platform_services". Throws DescriptionError at the offending member.
PlatformServicesDescription parsePlatformServices(const DescriptionNode& node);

// Installs the services of the description (and the recorders) for one
// power-on.
void installPlatformInitServices(Firmware& firmware, Machine& machine);

}  // namespace qx::host
