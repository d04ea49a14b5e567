/*
 * Runs ManagementEngineStatusHook on machines that differ in status word, strap and manufacturing
 * mode, and compares the messages it prints. To see them, the fixture replaces ConOut's
 * OutputString with a recorder that notes each string and then calls the original function. The
 * second test covers the case where the hook does not return but shuts the machine down.
 */
#include "driver/platform/ManagementEngineStatus.h"

#include "host/core/BootEnd.h"
#include "tests/driver/platform/PlatformMachineFixture.h"

namespace qx::test {
namespace {

constexpr char kNotCommitted[] = "WARNING!! - Machine is not in committed state!";
constexpr char kSoftDisabled[] =
    "Soft Temporary Disable. To enable ME, check Intel Management Engine (ME) option in F10 Setup";
constexpr char kUnlocked[] =
    "HMRFPO Enable MEI. To lock ME, do global reset or remove AC & DC then boot after updating ME.";
constexpr char kAsserted[] = "Asserted HDA_SDO.";
constexpr char kSpiUnlocked[] = "HDA_SDO. To lock SPI, do global reset or remove AC & DC then boot after updating SPI.";

// OutputString is a plain function pointer with no room for a test context, so the recorder finds
// its list and the original function through these globals. powerOnRecording sets both anew for
// each machine.
std::vector<std::string>* gShown = nullptr;
EFI_TEXT_STRING gOutputString = nullptr;

// Each message ends in a bare CR, so on the screen a later one overwrites an
// earlier one: the strings are taken as they are handed to ConOut.
EFI_STATUS EFIAPI recordOutput(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) {
  std::string line;
  for (const CHAR16* c = text; *c != 0; ++c) line += static_cast<char>(*c);
  // Removes the closing CR, so that the expected texts can be written without it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  gShown->push_back(line);
  return gOutputString(self, text);
}

class ManagementEngineStatusTest : public PlatformMachineFixture {
 protected:
  void powerOnRecording(const std::string& description) {
    powerOn(description);
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* out = firmware().systemTable()->ConOut;
    // The original must be saved before it is replaced, and after the power-on, because each
    // machine brings its own ConOut.
    gOutputString = out->OutputString;
    out->OutputString = recordOutput;
    shown_.clear();
    gShown = &shown_;
  }
  std::vector<std::string> shown_;
};

TEST_F(ManagementEngineStatusTest, MessagesFollowTheStatusWordAndTheStrap) {
  // The row names read the status word this way: F is bit 4 and the mode is the digit at bits 16
  // to 19. So 0x00030010 is mode 3 with F set, and 0x00050000 is mode 5 with F clear. A hidden
  // engine still gives its message if the HOB carries the status.
  struct Case {
    const char* name;
    const char* engine;
    bool strapAsserted;
    bool manufacturingMode;
    std::vector<std::string> shown;
  } cases[] = {
      {"F set, mode 0", R"({"status": "0x00000010"})", false, false, {kNotCommitted}},
      {"F set, mode 3", R"({"status": "0x00030010"})", false, false, {kNotCommitted, kSoftDisabled}},
      {"F set, mode 2", R"({"status": "0x00020010"})", false, false, {}},
      {"F set, mode 4", R"({"status": "0x00040010"})", false, false, {}},
      {"mode 5 with the strap asserted", R"({"status": "0x00050000"})", true, false, {kUnlocked}},
      {"strap, manufacturing, F set", R"({"status": "0x00020010"})", true, true, {kAsserted}},
      {"strap, manufacturing, F set, mode 0", R"({"status": "0x00000010"})", true, true, {kNotCommitted, kAsserted}},
      {"strap, manufacturing, F clear", R"({"status": "0x00010000"})", true, true, {kSpiUnlocked}},
      {"status 0", R"({"status": 0})", true, false, {}},
      {"hidden, no HOB", R"({"status": "0x00030000", "hidden": true, "status_hob": false})", false, false, {}},
      {"hidden, HOB", R"({"status": "0x00030000", "hidden": true})", false, false, {kSoftDisabled}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    powerOnRecording(std::string(R"({"hardware": {"management_engine": )") + c.engine +
                     R"(, "spi_flash": {"descriptor_override": )" + (c.strapAsserted ? "true" : "false") +
                     R"(}}, "dialogs": {"manufacturing": {"mode": )" + (c.manufacturingMode ? "true" : "false") +
                     "}}}");
    UINTN position = 0;
    CHAR16* message = nullptr;
    // The messages go straight to the console. The hook returns EFI_NOT_FOUND whether or not it
    // printed something.
    EXPECT_EQ(ManagementEngineStatusHook(&position, &message), EFI_NOT_FOUND);
    EXPECT_EQ(shown_, c.shown);
  }
}

TEST_F(ManagementEngineStatusTest, AssertedStrapOnAProductionMachineShutsItDownAfterFiveSeconds) {
  // A machine with manufacturing mode off and one with no manufacturing support at all must both
  // count as production machines.
  for (const char* dialogs : {R"({"manufacturing": {"mode": false}})", R"({"manufacturing": false})"}) {
    powerOnRecording(std::string(R"({"hardware": {"management_engine": {"status": "0x00000010"},
                                       "spi_flash": {"descriptor_override": true}}, "dialogs": )") +
                     dialogs + "}");
    const uint64_t before = firmware().clock().nowUs();
    UINTN position = 0;
    CHAR16* message = nullptr;
    // The host reports the end of a boot by throwing BootEnd, so getting past the call means that
    // the shutdown did not happen.
    try {
      (void)ManagementEngineStatusHook(&position, &message);
      ADD_FAILURE() << "the hook returned";
    } catch (const host::BootEnd& end) {
      EXPECT_EQ(end.kind, host::BootEnd::Kind::Shutdown);
    }
    // The clock counts microseconds, so five seconds are 5,000,000. The start value is read after
    // the power-on to leave out the time that took.
    EXPECT_GE(firmware().clock().nowUs() - before, 5'000'000u);
    // Status 0x00000010 is F set with mode 0, so the uncommitted warning still comes first.
    EXPECT_EQ(shown_, (std::vector<std::string>{kNotCommitted, "ME Unlock is forbidden in production mode."}));
  }
}

}  // namespace
}  // namespace qx::test
