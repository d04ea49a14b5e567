#pragma once
// What an image does when it is started, as its .qxbeh section says in JSON:
//
//   {"print": "text" | ["line", ...],        lines written to ConOut first
//    "stall_us": 1500,                       virtual time the image spends
//    "action": "return" | "os-loader" | "reset" | "hang",
//    "status": "EFI_LOAD_ERROR" | "0x...",   for "return" (default EFI_SUCCESS)
//    "exit_data": "text",                    for "return": handed to StartImage's caller
//    "signed": false}                        not signed for secure boot (default true):
//                                            LoadImage refuses it while SecureBoot is 1
//
// "os-loader" takes the machine over (GetMemoryMap, ExitBootServices) and so
// ends the boot; "reset" calls ResetSystem(EfiResetCold); "hang" never
// returns: it stalls a second at a time for ever, so only an armed watchdog
// or the runner's limits end the boot. Every member is optional; an empty
// behaviour returns EFI_SUCCESS.

#include <uefi/Base.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qx::host {

struct ImageBehaviour {
  enum class Action { Return, OsLoader, Reset, Hang };
  std::vector<std::string> print;  // UTF-8 lines
  uint64_t stallUs = 0;
  Action action = Action::Return;
  EFI_STATUS status = EFI_SUCCESS;
  std::optional<std::string> exitData;
  bool signedForSecureBoot = true;
};

struct ImageBehaviourParse {
  std::optional<ImageBehaviour> behaviour;  // set when the text is a valid behaviour
  std::string error;                        // why it is not
};

// Reads a behaviour section. Anything but a JSON object of the members above
// (unknown members, wrong types, unknown actions or status names, text that
// is not UTF-8) is refused with the reason.
ImageBehaviourParse parseImageBehaviour(std::span<const uint8_t> text);

// The same for a behaviour already read as JSON (a machine description's).
ImageBehaviourParse imageBehaviourFromJson(const nlohmann::json& json);

}  // namespace qx::host
