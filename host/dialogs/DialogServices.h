#pragma once
// The maker's dialog services of a machine (include/qx/DialogServices.h):
// the confirmation dialog, the message box, the secure-boot prompt, the
// dialog scope and the manufacturing-mode query. The dialogs draw on the
// console and take their answer from the key script (DialogConsole); each
// records what it showed ("dialog") and how it was answered
// ("dialog-answer") on the timeline; the scope records "dialog-scope".
//
// Description (all optional), member "dialogs" of the machine:
//   "confirmation": bool (true)        install the confirmation dialog
//   "message_box": bool (true)         install the message box
//   "secure_boot_prompt": bool (true)  install the secure-boot prompt
//   "secure_boot_number": "digits"     the number RequestNumber shows and
//                                      expects ("1234")
//   "dialog_scope": bool (true)        install the dialog scope
//   "manufacturing": false | {         install the manufacturing-mode query
//       "mode": bool (false),          its member 0
//       "banner": [3 bytes] ([0,0,0]), what member 1 answers
//       "record": "hex bytes" (zeros), the 11-byte record of member 4
//       "record_status": "EFI_..." }   member 4's status ("EFI_SUCCESS")

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include <qx/DialogServices.h>

#include "host/dialogs/DialogConsole.h"

namespace qx::host {

class Firmware;
class DescriptionNode;

namespace dialogs {

struct DialogSettings {
  bool confirmation = true;
  bool messageBox = true;
  bool secureBootPrompt = true;
  std::string secureBootNumber = "1234";
  bool dialogScope = true;
  bool manufacturingQuery = true;
  bool manufacturingMode = false;
  std::array<uint8_t, 3> manufacturingBanner{};
  std::array<uint8_t, ManufacturingRecordSize> manufacturingRecord{};
  EFI_STATUS manufacturingRecordStatus = EFI_SUCCESS;

  // Reads the "dialogs" member of a description (absent: the defaults).
  // Throws DescriptionError for a member of the wrong type or shape.
  static DialogSettings fromDescription(const DescriptionNode& machine);
};

class DialogServices {
 public:
  DialogServices(Firmware& firmware, DialogSettings settings);
  DialogServices(const DialogServices&) = delete;
  DialogServices& operator=(const DialogServices&) = delete;

  // Installs the services the settings ask for, each on a handle of its own.
  void install();

  // The services of the running power-on (their members take no interface
  // pointer). Throws std::logic_error when none were installed.
  static DialogServices& current();

  // The calls, with the statuses the EFIAPI members return.
  EFI_STATUS showConfirmation(const char* service, CHAR16* title, CHAR16** lines, UINTN lineCount, EFI_INPUT_KEY* keys,
                              UINTN keyCount, UINTN* selectedIndex);
  EFI_STATUS showMessageBox(CHAR16* title, UINT8** lineRecords, UINT8** buttonRecords, UINTN* selected);
  EFI_STATUS requestNumber(CHAR16* title, CHAR16** lines, UINTN lineCount, CHAR16* prompt, UINTN digits);
  EFI_STATUS dialogScope(const char* action, const EFI_GUID* guid);

  const DialogSettings& settings() const { return settings_; }

 private:
  void recordShown(const char* service, const DialogText& text, nlohmann::json extra);
  void recordAnswer(const char* service, const DialogText& text, EFI_STATUS status, nlohmann::json answer,
                    const std::string& summary);

  Firmware& firmware_;
  DialogSettings settings_;
  DialogConsole console_;
  QX_CONFIRMATION_DIALOG_PROTOCOL confirmation_;
  QX_MESSAGE_BOX_PROTOCOL messageBox_;
  QX_SECURE_BOOT_PROMPT_PROTOCOL secureBootPrompt_;
  QX_DIALOG_SCOPE_PROTOCOL scope_;
  QX_MANUFACTURING_MODE_QUERY_PROTOCOL manufacturing_;
};

// Installs the services of the machine description for this power-on.
void installDialogServices(Firmware& firmware, const DialogSettings& settings);

}  // namespace dialogs
}  // namespace qx::host
