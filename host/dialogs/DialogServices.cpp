/*
 * Turns calls from UEFI programs into dialogs that are drawn, answered by keys and written to the
 * timeline. The EFIAPI functions carry no object pointer, so they reach the instance of the
 * running power-on through DialogServices::current() and forward to it or read its settings. A
 * dialog call checks its arguments, copies the caller's texts, records the dialog, draws it, and
 * loops on keys until one settles it. installDialogServices() has to run before any of the
 * forwarding functions is called, since current() throws when no instance is kept.
 */
#include "host/dialogs/DialogServices.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/Ucs2Text.h"
#include "host/console/KeyName.h"
#include "host/core/Firmware.h"
#include "host/machine/DescriptionNode.h"
#include "host/machine/DescriptionValues.h"
#include "host/machine/Timeline.h"

namespace qx::host::dialogs {

namespace {

// Longer texts or lists than these are not what a dialog is handed.
constexpr size_t kMaxTextChars = 4096;
// Counted line arrays above this limit are refused with EFI_INVALID_PARAMETER, while
// NULL-terminated record arrays are cut off at it.
constexpr size_t kMaxLines = 256;
constexpr size_t kMaxKeys = 64;

// When boundedString yields no text, the result is an empty string, so a bad title or line leaves
// a blank in the dialog instead of failing the call.
std::u16string textOf(const CHAR16* text) {
  std::optional<std::u16string_view> bounded = boundedString(text, kMaxTextChars);
  return bounded ? std::u16string(*bounded) : std::u16string();
}

// keyName takes the extended key structure, so the plain key is wrapped in one whose shift and
// toggle state stays zero.
std::string keyText(const EFI_INPUT_KEY& key) {
  EFI_KEY_DATA data{};
  data.Key = key;
  return keyName(data);
}

// Both halves have to match, because special keys differ in the scan code with a zero character,
// and printable keys the other way round.
bool sameKey(const EFI_INPUT_KEY& a, const EFI_INPUT_KEY& b) {
  return a.ScanCode == b.ScanCode && a.UnicodeChar == b.UnicodeChar;
}

// The texts of an array of `count` text pointers.
std::vector<std::u16string> lineTexts(CHAR16** lines, UINTN count) {
  // The array is read without a check of its own: showConfirmation() and requestNumber() first
  // refuse a null array with a nonzero count and counts above kMaxLines.
  std::vector<std::u16string> texts;
  for (UINTN i = 0; i < count; ++i) texts.push_back(textOf(lines[i]));
  return texts;
}

// The texts of a NULL-terminated array of records holding a text pointer at
// `offset`.
std::vector<std::u16string> recordTexts(UINT8** records, size_t offset) {
  std::vector<std::u16string> texts;
  // A null array gives no texts. The index limit ends the walk if the terminating NULL does not
  // come within kMaxLines records.
  for (size_t i = 0; records != nullptr && records[i] != nullptr && i < kMaxLines; ++i) {
    uint64_t address = 0;
    // Copying the bytes avoids any demand on the alignment of the text pointer inside the record.
    std::memcpy(&address, records[i] + offset, sizeof address);
    texts.push_back(textOf(reinterpret_cast<const CHAR16*>(static_cast<uintptr_t>(address))));
  }
  return texts;
}

nlohmann::json utf8List(const std::vector<std::u16string>& texts) {
  // Starting from an explicit array makes an empty list appear as [] in the record; a
  // default-constructed value would be null.
  nlohmann::json list = nlohmann::json::array();
  for (const std::u16string& text : texts) list.push_back(toUtf8(text));
  return list;
}

// --- EFIAPI members --------------------------------------------------------------

EFI_STATUS EFIAPI efiShowConfirmation(CHAR16* title, CHAR16** lines, UINTN lineCount, EFI_INPUT_KEY* keys,
                                      UINTN keyCount, BOOLEAN, UINTN, UINTN* selectedIndex) {
  // The unnamed parameters have no effect on the dialog; only title, lines, keys and the index
  // pointer are passed on.
  Firmware::enter();
  return DialogServices::current().showConfirmation("confirmation", title, lines, lineCount, keys, keyCount,
                                                    selectedIndex);
}

// Shares the confirmation dialog's path and differs only in the service name that goes to the
// timeline.
EFI_STATUS EFIAPI efiShowKeyPrompt(CHAR16* title, CHAR16** lines, UINTN lineCount, EFI_INPUT_KEY* keys, UINTN keyCount,
                                   BOOLEAN, UINTN, UINTN* selectedIndex, BOOLEAN) {
  Firmware::enter();
  return DialogServices::current().showConfirmation("secure-boot-key-prompt", title, lines, lineCount, keys, keyCount,
                                                    selectedIndex);
}

EFI_STATUS EFIAPI efiRequestNumber(CHAR16* title, CHAR16** lines, UINTN lineCount, CHAR16* prompt, UINTN digits,
                                   BOOLEAN, UINT32, UINT64, BOOLEAN, BOOLEAN) {
  Firmware::enter();
  return DialogServices::current().requestNumber(title, lines, lineCount, prompt, digits);
}

EFI_STATUS EFIAPI efiShowMessageBox(CHAR16* title, VOID*, UINT8** lineRecords, UINT8** buttonRecords, BOOLEAN, BOOLEAN,
                                    UINTN, UINTN* selected, BOOLEAN, BOOLEAN) {
  Firmware::enter();
  return DialogServices::current().showMessageBox(title, lineRecords, buttonRecords, selected);
}

// Fills table slots that have no behaviour here. Under EFIAPI the caller cleans up its own
// arguments, so a function without parameters can stand in a slot that is called with some.
EFI_STATUS EFIAPI efiMessageBoxReserved() {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI efiBeginDialog(const EFI_GUID* guid) {
  Firmware::enter();
  return DialogServices::current().dialogScope("begin", guid);
}

EFI_STATUS EFIAPI efiEndDialog(const EFI_GUID* guid) {
  Firmware::enter();
  return DialogServices::current().dialogScope("end", guid);
}

BOOLEAN EFIAPI efiIsManufacturingMode() {
  Firmware::enter();
  return DialogServices::current().settings().manufacturingMode ? TRUE : FALSE;
}

EFI_STATUS EFIAPI efiGetBannerBytes(UINT8* first, UINT8* second, UINT8* third) {
  Firmware::enter();
  // All three pointers are checked before the first write, so a refused call changes nothing.
  if (first == nullptr || second == nullptr || third == nullptr) return EFI_INVALID_PARAMETER;
  const auto& banner = DialogServices::current().settings().manufacturingBanner;
  *first = banner[0];
  *second = banner[1];
  *third = banner[2];
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI efiManufacturingReserved() {
  Firmware::enter();
  return EFI_UNSUPPORTED;
}

EFI_STATUS EFIAPI efiGetManufacturingRecord(UINT8* record) {
  Firmware::enter();
  if (record == nullptr) return EFI_INVALID_PARAMETER;
  const DialogSettings& settings = DialogServices::current().settings();
  // With an error status configured, the caller's buffer stays untouched. Any other status,
  // warnings included, is returned together with the record, for which the buffer needs
  // ManufacturingRecordSize bytes.
  if (EFI_ERROR(settings.manufacturingRecordStatus)) return settings.manufacturingRecordStatus;
  std::memcpy(record, settings.manufacturingRecord.data(), settings.manufacturingRecord.size());
  return settings.manufacturingRecordStatus;
}

bool optionalBool(const DescriptionNode& node, std::string_view key, bool fallback) {
  std::optional<DescriptionNode> member = node.find(key);
  return member ? member->asBool() : fallback;
}

}  // namespace

// Starts from the defaults and overwrites only what the description names. The code after each
// fail() relies on fail() not returning: for example, an unknown status name would otherwise reach
// the dereference of an empty optional.
DialogSettings DialogSettings::fromDescription(const DescriptionNode& machine) {
  DialogSettings settings;
  std::optional<DescriptionNode> dialogs = machine.find("dialogs");
  if (!dialogs) return settings;
  if (!dialogs->isObject()) dialogs->fail("expected an object");
  dialogs->allowOnly(
      {"confirmation", "message_box", "secure_boot_prompt", "secure_boot_number", "dialog_scope", "manufacturing"});
  settings.confirmation = optionalBool(*dialogs, "confirmation", true);
  settings.messageBox = optionalBool(*dialogs, "message_box", true);
  settings.secureBootPrompt = optionalBool(*dialogs, "secure_boot_prompt", true);
  settings.dialogScope = optionalBool(*dialogs, "dialog_scope", true);
  if (auto number = dialogs->find("secure_boot_number")) {
    std::string digits = number->asString();
    // The number stays a string, so leading zeros survive. It must not be empty, because
    // requestNumber() repeats it until it is long enough, and an empty string would never grow.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      number->fail("expected a string of decimal digits");
    }
    settings.secureBootNumber = digits;
  }
  if (auto manufacturing = dialogs->find("manufacturing")) {
    // A plain boolean only switches the query on or off, and true leaves mode, banner and record
    // at their defaults. With an object the query stays on.
    if (manufacturing->json().is_boolean()) {
      settings.manufacturingQuery = manufacturing->asBool();
    } else {
      if (!manufacturing->isObject()) manufacturing->fail("expected false or an object");
      manufacturing->allowOnly({"mode", "banner", "record", "record_status"});
      settings.manufacturingMode = optionalBool(*manufacturing, "mode", false);
      if (auto banner = manufacturing->find("banner")) {
        std::vector<DescriptionNode> bytes = banner->items();
        if (bytes.size() != 3) banner->fail("expected three bytes");
        for (size_t i = 0; i < 3; ++i)
          settings.manufacturingBanner[i] = static_cast<uint8_t>(bytes[i].asUnsigned(0xFF));
      }
      if (auto record = manufacturing->find("record")) {
        std::vector<uint8_t> bytes = readHexBytes(*record);
        // The length is checked before the copy because the target is a fixed array that std::copy
        // would overrun.
        if (bytes.size() != ManufacturingRecordSize) record->fail("expected 11 bytes");
        std::copy(bytes.begin(), bytes.end(), settings.manufacturingRecord.begin());
      }
      if (auto status = manufacturing->find("record_status")) {
        std::optional<EFI_STATUS> parsed = parseStatus(status->asString());
        if (!parsed) status->fail("expected a status name such as EFI_SUCCESS");
        settings.manufacturingRecordStatus = *parsed;
      }
    }
  }
  return settings;
}

// Fills the protocol tables, whose slot order is the interface the callers see: the message box
// works through its fourth slot, the manufacturing query through its first, second and fifth.
// Nothing is visible to callers before install().
DialogServices::DialogServices(Firmware& firmware, DialogSettings settings)
    : firmware_(firmware),
      settings_(std::move(settings)),
      console_(firmware),
      confirmation_{efiShowConfirmation},
      messageBox_{efiMessageBoxReserved, efiMessageBoxReserved, efiMessageBoxReserved, efiShowMessageBox},
      secureBootPrompt_{efiShowKeyPrompt, efiRequestNumber},
      scope_{efiBeginDialog, efiEndDialog},
      manufacturing_{efiIsManufacturingMode, efiGetBannerBytes, efiManufacturingReserved, efiManufacturingReserved,
                     efiGetManufacturingRecord} {}

// The installed interface pointers lead to tables inside this object, so it has to stay alive at
// the same address for as long as the protocols are in use. When one installation fails, the
// exception leaves those made before it in place.
void DialogServices::install() {
  auto put = [&](bool wanted, const EFI_GUID& guid, void* interface) {
    if (!wanted) return;
    // A null handle asks for a new one, which gives each service its own handle.
    EFI_HANDLE handle = nullptr;
    if (EFI_ERROR(firmware_.handles().installProtocol(&handle, guid, interface))) {
      throw std::runtime_error("cannot install the dialog service " + guidToText(guid));
    }
  };
  put(settings_.confirmation, gConfirmationDialogProtocolGuid, &confirmation_);
  put(settings_.messageBox, gMessageBoxProtocolGuid, &messageBox_);
  put(settings_.secureBootPrompt, gSecureBootPromptProtocolGuid, &secureBootPrompt_);
  put(settings_.dialogScope, gDialogScopeProtocolGuid, &scope_);
  put(settings_.manufacturingQuery, gManufacturingModeQueryGuid, &manufacturing_);
}

DialogServices& DialogServices::current() {
  DialogServices* services = Firmware::current().kept<DialogServices>();
  if (services == nullptr) throw std::logic_error("no dialog services in this power-on");
  return *services;
}

void DialogServices::recordShown(const char* service, const DialogText& text, nlohmann::json extra) {
  nlohmann::json fields = {{"service", service}, {"title", toUtf8(text.title)}, {"lines", utf8List(text.lines)}};
  // Members of extra are merged in last and would replace a common field of the same name.
  fields.update(extra);
  firmware_.timeline().record("dialog", std::move(fields),
                              std::string(service) + " \"" + toUtf8(text.title) +
                                  "\": " + std::to_string(text.lines.size()) + " lines, " + toUtf8(text.footer));
}

// Writes the closing entry of a dialog, which repeats the service and title so that it can be
// matched with the entry from recordShown(). Dialogs that end because the console is missing get
// no such entry.
void DialogServices::recordAnswer(const char* service, const DialogText& text, EFI_STATUS status, nlohmann::json answer,
                                  const std::string& summary) {
  nlohmann::json fields = {{"service", service}, {"title", toUtf8(text.title)}, {"status", statusName(status)}};
  fields.update(answer);
  firmware_.timeline().record("dialog-answer", std::move(fields),
                              std::string(service) + " \"" + toUtf8(text.title) + "\": " + summary);
}

// Serves both the confirmation dialog and the secure-boot key prompt. The index is written only
// when a listed key was pressed, so on an error the caller's variable keeps its value.
EFI_STATUS DialogServices::showConfirmation(const char* service, CHAR16* title, CHAR16** lines, UINTN lineCount,
                                            EFI_INPUT_KEY* keys, UINTN keyCount, UINTN* selectedIndex) {
  // A null line array is fine with a count of zero, but at least one key is required, since
  // nothing else could end the dialog.
  if ((lines == nullptr && lineCount != 0) || lineCount > kMaxLines || keys == nullptr || keyCount == 0 ||
      keyCount > kMaxKeys || selectedIndex == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  DialogText text{textOf(title), lineTexts(lines, lineCount), {}};
  nlohmann::json keyNames = nlohmann::json::array();
  for (UINTN i = 0; i < keyCount; ++i) {
    keyNames.push_back(keyText(keys[i]));
    // Two keys named A and B give the footer "[A]   [B]".
    text.footer += (i == 0 ? u"" : u"   ") + *fromUtf8("[" + keyText(keys[i]) + "]");
  }
  // Recorded before drawing, so the timeline shows the request even when there is no console to
  // draw on.
  recordShown(service, text, {{"keys", keyNames}});
  if (!console_.draw(text)) return EFI_DEVICE_ERROR;
  for (;;) {
    std::optional<EFI_INPUT_KEY> key = console_.readKey();
    if (!key) return EFI_DEVICE_ERROR;
    for (UINTN i = 0; i < keyCount; ++i) {
      // Keys that are not in the list are ignored and the wait goes on. If the list holds the same
      // key twice, the lower index is reported.
      if (sameKey(*key, keys[i])) {
        *selectedIndex = i;
        recordAnswer(service, text, EFI_SUCCESS, {{"pressed", keyText(*key)}, {"selected", i}},
                     "answered with " + keyText(*key) + " (index " + std::to_string(i) + ")");
        return EFI_SUCCESS;
      }
    }
  }
}

EFI_STATUS DialogServices::showMessageBox(CHAR16* title, UINT8** lineRecords, UINT8** buttonRecords, UINTN* selected) {
  if (selected == nullptr) return EFI_INVALID_PARAMETER;
  DialogText text{textOf(title), recordTexts(lineRecords, MessageLineTextOffset), {}};
  std::vector<std::u16string> buttons = recordTexts(buttonRecords, MessageButtonTextOffset);
  if (buttons.empty()) buttons.push_back(u"OK");  // a box must be closable
  size_t current = 0;
  // Reads the current selection at each call. "Yes" and "No" give "[ Yes ]    No  " and, after a
  // move, "  Yes    [ No ]". Both are 15 characters, so the box keeps its size and a redraw covers
  // the old one exactly.
  auto footer = [&] {
    std::u16string line;
    for (size_t i = 0; i < buttons.size(); ++i) {
      line += (i == 0 ? u"" : u"  ") + std::u16string(i == current ? u"[ " : u"  ") + buttons[i] +
              (i == current ? u" ]" : u"  ");
    }
    return line;
  };
  text.footer = footer();
  recordShown("message-box", text, {{"buttons", utf8List(buttons)}});
  if (!console_.draw(text)) return EFI_DEVICE_ERROR;
  for (;;) {
    std::optional<EFI_INPUT_KEY> key = console_.readKey();
    if (!key) return EFI_DEVICE_ERROR;
    // Enter alone closes the box; Esc has no effect here.
    if (key->ScanCode == 0 && key->UnicodeChar == CHAR_CARRIAGE_RETURN) break;
    size_t previous = current;
    if (key->ScanCode == SCAN_RIGHT || (key->ScanCode == 0 && key->UnicodeChar == CHAR_TAB)) {
      // The selection wraps at both ends: with 3 buttons, right from 2 gives 0, and left from 0
      // gives (0 + 3 - 1) % 3 = 2. Adding the size first keeps the unsigned value from going below
      // zero.
      current = (current + 1) % buttons.size();
    } else if (key->ScanCode == SCAN_LEFT) {
      current = (current + buttons.size() - 1) % buttons.size();
    }
    // With a single button the selection never changes, so nothing is redrawn. A redraw adds no
    // second "dialog" entry; that entry keeps the footer with the first button selected.
    if (current != previous) {
      text.footer = footer();
      console_.draw(text);
    }
  }
  *selected = current;
  recordAnswer("message-box", text, EFI_SUCCESS, {{"pressed", "Enter"}, {"selected", current}},
               "closed with \"" + toUtf8(buttons[current]) + "\"");
  return EFI_SUCCESS;
}

// Shows a number and asks for it to be typed. There is a single attempt: Enter, right or wrong,
// and Esc both end the call.
EFI_STATUS DialogServices::requestNumber(CHAR16* title, CHAR16** lines, UINTN lineCount, CHAR16* prompt, UINTN digits) {
  if ((lines == nullptr && lineCount != 0) || lineCount > kMaxLines || digits == 0 || digits > 32) {
    return EFI_INVALID_PARAMETER;
  }
  // The configured number, cut or repeated to the digits asked for.
  std::string number;
  while (number.size() < digits) number += settings_.secureBootNumber;
  number.resize(digits);

  DialogText text{textOf(title), lineTexts(lines, lineCount), {}};
  // The number is shown below the caller's lines, after a blank row and the prompt.
  text.lines.push_back(u"");
  text.lines.push_back(textOf(prompt));
  text.lines.push_back(*fromUtf8(number));
  text.footer = u"[Enter] confirm   [Esc] cancel";
  recordShown("secure-boot-number", text, {{"number", number}});
  if (!console_.draw(text)) return EFI_DEVICE_ERROR;

  std::string typed;
  // Typed digits are collected without being echoed, as the box is not drawn again.
  for (;;) {
    std::optional<EFI_INPUT_KEY> key = console_.readKey();
    if (!key) return EFI_DEVICE_ERROR;
    if (key->ScanCode == SCAN_ESC) {
      recordAnswer("secure-boot-number", text, EFI_ABORTED, {{"typed", typed}}, "cancelled");
      return EFI_ABORTED;
    }
    // Drops the remaining special keys before the character is looked at.
    if (key->ScanCode != 0) continue;
    if (key->UnicodeChar == CHAR_CARRIAGE_RETURN) break;
    if (key->UnicodeChar == CHAR_BACKSPACE) {
      // Backspace on an empty input does nothing, and digits beyond the requested count are
      // ignored.
      if (!typed.empty()) typed.pop_back();
    } else if (key->UnicodeChar >= u'0' && key->UnicodeChar <= u'9' && typed.size() < digits) {
      typed += static_cast<char>(key->UnicodeChar);
    }
  }
  // Enter is accepted at any length, so a number typed only in part is compared too and ends in
  // EFI_ACCESS_DENIED.
  EFI_STATUS status = typed == number ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  recordAnswer("secure-boot-number", text, status, {{"typed", typed}},
               status == EFI_SUCCESS ? "the number was typed" : "\"" + typed + "\" typed, refused");
  return status;
}

// Leaves a mark on the timeline and keeps no state: begin and end calls are not matched against
// each other.
EFI_STATUS DialogServices::dialogScope(const char* action, const EFI_GUID* guid) {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  firmware_.timeline().record("dialog-scope", {{"action", action}, {"guid", guidToText(*guid)}},
                              std::string(action) + " dialog " + guidToText(*guid));
  return EFI_SUCCESS;
}

void installDialogServices(Firmware& firmware, const DialogSettings& settings) {
  // The firmware takes ownership before install() runs. That keeps the tables alive behind the
  // installed pointers, even if a later installation throws, and lets current() find the object.
  firmware.keep(std::make_unique<DialogServices>(firmware, settings)).install();
}

}  // namespace qx::host::dialogs
