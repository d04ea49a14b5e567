/*
 * Runs the confirmation, message box and secure boot number dialogs against a console with
 * scripted keys, and checks the status returned, the screen and the timeline events. start()
 * installs the console and then the services, so it comes before any locate(). Dialogs consume the
 * keys in order, and one that waits with none left ends the boot with an exception.
 */
#include "host/dialogs/DialogServices.h"

#include <gtest/gtest.h>

#include <cstring>

#include "host/console/Console.h"
#include "host/core/BootEnd.h"
#include "host/devicepath/DevicePathText.h"
#include "host/machine/DescriptionNode.h"
#include "tests/support/DriverFixture.h"

namespace {

using qx::host::dialogs::DialogSettings;

class HostDialogServicesTest : public qx::test::DriverFixture {
 protected:
  // A console fed with `keys`, and the dialog services over it.
  void start(std::vector<std::string> keys, DialogSettings settings = DialogSettings{}) {
    qx::host::Console::Settings console;
    console.inputDevicePath = qx::host::devicePathFromText(qx::host::Console::kDefaultInputDevicePath);
    console.outputDevicePath = qx::host::devicePathFromText(qx::host::Console::kDefaultOutputDevicePath);
    console.keys = std::move(keys);
    firmware().console().install(console);
    qx::host::dialogs::installDialogServices(firmware(), settings);
  }
  // A protocol that is not installed only records a failure here; the caller still carries on with
  // the returned pointer.
  template <typename Protocol>
  Protocol* locate(const EFI_GUID& guid) {
    void* interface = nullptr;
    EXPECT_EQ(firmware().handles().locateProtocol(&guid, nullptr, &interface), EFI_SUCCESS);
    return static_cast<Protocol*>(interface);
  }
  std::string screen() { return firmware().console().screenText(); }
};

TEST_F(HostDialogServicesTest, AConfirmationShowsItsTextsAndAnswersWithTheKeyPressed) {
  start({"x", "Enter", "F2"});
  auto* dialog = locate<QX_CONFIRMATION_DIALOG_PROTOCOL>(gConfirmationDialogProtocolGuid);
  CHAR16 title[] = u"Tpm Ppi";
  CHAR16 first[] = u"A configuration change was requested to clear this computer's TPM";
  CHAR16 second[] = u"Press F1 = Accept";
  CHAR16* lines[] = {first, second};
  EFI_INPUT_KEY keys[] = {{SCAN_F1, 0}, {SCAN_F2, 0}};
  // 7 is no valid position in a list of two keys, so the 1 checked below must have been written by
  // the dialog.
  UINTN index = 7;
  ASSERT_EQ(dialog->ShowConfirmation(title, lines, 2, keys, 2, FALSE, 0, &index), EFI_SUCCESS);
  EXPECT_EQ(index, 1u) << "x and Enter are not among the keys";
  EXPECT_NE(screen().find("Tpm Ppi"), std::string::npos);
  EXPECT_NE(screen().find("clear this computer's TPM"), std::string::npos);
  // The labels come from the key list passed in, not from the text lines, which mention only F1.
  EXPECT_NE(screen().find("[F1]   [F2]"), std::string::npos);

  auto shown = events("dialog");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["service"], "confirmation");
  EXPECT_EQ(shown[0]["lines"][1], "Press F1 = Accept");
  EXPECT_EQ(shown[0]["keys"], (nlohmann::json{"F1", "F2"}));
  auto answers = events("dialog-answer");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["pressed"], "F2");
  // The position in the caller's key list, while "pressed" holds the key's name.
  EXPECT_EQ(answers[0]["selected"], 1);

  // The script is used up by now, so bad arguments must be refused before the dialog waits for a
  // key. No keys at all is an error, and so is a null line list with a count of 2; a null list
  // with a count of 0 is accepted, as the next test shows.
  EXPECT_EQ(dialog->ShowConfirmation(title, lines, 2, keys, 0, FALSE, 0, &index), EFI_INVALID_PARAMETER);
  EXPECT_EQ(dialog->ShowConfirmation(title, nullptr, 2, keys, 2, FALSE, 0, &index), EFI_INVALID_PARAMETER);
}

TEST_F(HostDialogServicesTest, AWaitWithNoKeyLeftEndsTheBoot) {
  start({});
  auto* dialog = locate<QX_CONFIRMATION_DIALOG_PROTOCOL>(gConfirmationDialogProtocolGuid);
  CHAR16 title[] = u"Tpm Ppi";
  // A key given by its character has scan code 0, the reverse of the function keys above.
  EFI_INPUT_KEY keys[] = {{0, u'+'}};
  UINTN index = 1;
  try {
    dialog->ShowConfirmation(title, nullptr, 0, keys, 1, FALSE, 0, &index);
    FAIL() << "the dialog returned without a key";
  } catch (const qx::host::BootEnd& end) {
    EXPECT_EQ(end.kind, qx::host::BootEnd::Kind::KeyWait);
  }
  // The event is recorded before the wait begins, so it survives the exception.
  EXPECT_EQ(events("dialog").size(), 1u) << "what was shown is on the timeline";
}

TEST_F(HostDialogServicesTest, AMessageBoxShowsItsRecordsAndReturnsTheChosenButton) {
  // Tab moves from the first button to the second and Enter chooses it, which gives index 1,
  // Cancel.
  start({"Tab", "Enter"});
  auto* box = locate<QX_MESSAGE_BOX_PROTOCOL>(gMessageBoxProtocolGuid);
  CHAR16 title[] = u"TPM Warning";
  CHAR16 line[] = u"The TPM configuration could not be changed";
  CHAR16 ok[] = u"OK";
  CHAR16 cancel[] = u"Cancel";
  UINT8 lineRecord[MessageLineRecordSize] = {};
  UINT8 okRecord[MessageButtonRecordSize] = {};
  UINT8 cancelRecord[MessageButtonRecordSize] = {};
  // Records are raw bytes that hold the address of a text as 64 bits, not the text itself, so the
  // arrays above have to live until the call is over. memcpy writes the address at any offset,
  // aligned or not.
  auto put = [](UINT8* record, size_t offset, CHAR16* text) {
    uint64_t address = reinterpret_cast<uintptr_t>(text);
    std::memcpy(record + offset, &address, sizeof address);
  };
  put(lineRecord, MessageLineTextOffset, line);
  put(okRecord, 0, ok);
  put(cancelRecord, 0, cancel);
  // Lines and buttons carry no count; the null pointer at the end closes each list.
  UINT8* lines[] = {lineRecord, nullptr};
  UINT8* buttons[] = {okRecord, cancelRecord, nullptr};
  // All bits set is no valid button, so the result must have been written by the call.
  UINTN selected = ~UINTN{0};
  ASSERT_EQ(box->ShowMessageBox(title, nullptr, lines, buttons, TRUE, TRUE, 0, &selected, FALSE, FALSE), EFI_SUCCESS);
  EXPECT_EQ(selected, 1u);
  EXPECT_NE(screen().find("could not be changed"), std::string::npos);
  auto shown = events("dialog");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]["buttons"], (nlohmann::json{"OK", "Cancel"}));
}

TEST_F(HostDialogServicesTest, TheNumberPromptAcceptsOnlyTheNumberShown) {
  struct Case {
    std::vector<std::string> keys;
    EFI_STATUS expected;
  };
  // With 4711 as the number, the second case types 4712, deletes the 2 and adds a 1. The third
  // enters the incomplete 47 and is denied, whereas Esc is reported as an abort.
  const Case cases[] = {
      {{"4", "7", "1", "1", "Enter"}, EFI_SUCCESS},
      {{"4", "7", "1", "2", "Backspace", "1", "Enter"}, EFI_SUCCESS},
      {{"4", "7", "Enter"}, EFI_ACCESS_DENIED},
      {{"4", "Esc"}, EFI_ABORTED},
  };
  DialogSettings settings;
  settings.secureBootNumber = "4711";
  std::vector<std::string> script;
  // All cases share one script because the console is installed once. Each prompt has to consume
  // exactly its own keys, or the next case would start with leftovers; the loop below must keep
  // the same order.
  for (const Case& c : cases) script.insert(script.end(), c.keys.begin(), c.keys.end());
  start(script, settings);
  auto* prompt = locate<QX_SECURE_BOOT_PROMPT_PROTOCOL>(gSecureBootPromptProtocolGuid);
  CHAR16 title[] = u"Secure boot";
  CHAR16 line[] = u"A request has been made to change this system's secure boot configuration";
  CHAR16 question[] = u"Please type in and enter the below number for authorization.";
  CHAR16* lines[] = {line};
  for (const Case& c : cases) {
    EXPECT_EQ(prompt->RequestNumber(title, lines, 1, question, 4, TRUE, 0, 0, FALSE, TRUE), c.expected);
  }
  EXPECT_NE(screen().find("4711"), std::string::npos);
}

TEST_F(HostDialogServicesTest, TheDescriptionChoosesTheServices) {
  nlohmann::json machine = {
      {"dialogs",
       {{"message_box", false},
        {"secure_boot_number", "0042"},
        {"manufacturing", {{"mode", true}, {"banner", {7u, 0u, 0u}}, {"record_status", "EFI_NOT_READY"}}}}}};
  DialogSettings settings = DialogSettings::fromDescription(qx::host::DescriptionNode(machine));
  // Not mentioned in the description, so the service stays on by default.
  EXPECT_TRUE(settings.confirmation);
  EXPECT_FALSE(settings.messageBox);
  // Kept as text, because as a number it would lose its leading zeros.
  EXPECT_EQ(settings.secureBootNumber, "0042");
  EXPECT_TRUE(settings.manufacturingMode);
  EXPECT_EQ(settings.manufacturingBanner[0], 7);
  EXPECT_EQ(settings.manufacturingRecordStatus, EFI_NOT_READY);
  start({}, settings);
  void* interface = nullptr;
  // A service switched off is not installed at all, so looking it up fails.
  EXPECT_EQ(firmware().handles().locateProtocol(&gMessageBoxProtocolGuid, nullptr, &interface), EFI_NOT_FOUND);

  // Each description is refused for one entry: dialogs that is no object, an unknown name, a
  // number with a letter in it, and a record. The unknown name must keep its spelling, since
  // "confirmation" would be a valid entry.
  const nlohmann::json broken[] = {
      {{"dialogs", 3}},
      {{"dialogs", {{"confirmaton", true}}}},
      {{"dialogs", {{"secure_boot_number", "12a4"}}}},
      {{"dialogs", {{"manufacturing", {{"record", "00 01"}}}}}},
  };
  for (const nlohmann::json& description : broken) {
    EXPECT_THROW(DialogSettings::fromDescription(qx::host::DescriptionNode(description)), qx::host::DescriptionError)
        << description.dump();
  }
}

}  // namespace
