#include "driver/core/BootFailureScreen.h"

#include <gtest/gtest.h>

#include <qx/BootEventReport.h>

#include <string>
#include <vector>

#include "driver/core/BootLoop.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/settings/PlatformVariables.h"
#include "host/core/BootEnd.h"
#include "tests/driver/bootopt/BootPolicyFixture.h"

namespace {

using namespace qx::test;

// A text console that records what the screen is asked to do, and a
// keyboard that has a key after a few empty reads.
struct RecordingConsole {
  EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL out{};  // first: the thunks find the console from This
  EFI_SIMPLE_TEXT_INPUT_PROTOCOL in{};
  SIMPLE_TEXT_OUTPUT_MODE mode{};
  std::vector<std::string> calls;
  // The read tests the count and then lowers it: 3, 2 and 1 give EFI_NOT_READY, and 0 delivers the
  // key and leaves -1.
  int emptyReads = 3;

  static RecordingConsole* of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) {
    return reinterpret_cast<RecordingConsole*>(self);
  }
  static RecordingConsole* of(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self) {
    // The input protocol is not the first member, so its offset is subtracted to get back to the
    // console.
    return reinterpret_cast<RecordingConsole*>(reinterpret_cast<uint8_t*>(self) - offsetof(RecordingConsole, in));
  }

  RecordingConsole() {
    // The protocol points into this same object, so a copied or moved console would still refer to
    // the old one's mode.
    out.Mode = &mode;
    out.SetMode = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN m) EFIAPI -> EFI_STATUS {
      of(self)->calls.push_back("mode " + std::to_string(m));
      return EFI_SUCCESS;
    };
    out.SetAttribute = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN a) EFIAPI -> EFI_STATUS {
      of(self)->calls.push_back("attribute " + std::to_string(a));
      return EFI_SUCCESS;
    };
    out.ClearScreen = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self) EFIAPI -> EFI_STATUS {
      of(self)->calls.push_back("clear");
      return EFI_SUCCESS;
    };
    out.EnableCursor = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN on) EFIAPI -> EFI_STATUS {
      of(self)->calls.push_back(on ? "cursor on" : "cursor off");
      return EFI_UNSUPPORTED;  // errors are ignored
    };
    out.SetCursorPosition = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, UINTN c, UINTN r) EFIAPI -> EFI_STATUS {
      of(self)->calls.push_back("at " + std::to_string(c) + "," + std::to_string(r));
      return EFI_SUCCESS;
    };
    out.OutputString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const CHAR16* text) EFIAPI -> EFI_STATUS {
      std::string line;
      // Narrowing to char is enough for the ASCII texts of this page.
      for (; *text; ++text) line += static_cast<char>(*text);
      auto& calls = of(self)->calls;
      // Output that follows other output directly is joined to it, so the expected list does not
      // depend on how many calls print a line. Any other console call in between starts a new
      // entry.
      if (!calls.empty() && calls.back().starts_with("text "))
        calls.back() += line;
      else
        calls.push_back("text " + line);
      return EFI_SUCCESS;
    };
    in.ReadKeyStroke = [](EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key) EFIAPI -> EFI_STATUS {
      RecordingConsole* console = of(self);
      if (console->emptyReads-- > 0) return EFI_NOT_READY;
      *key = EFI_INPUT_KEY{0, u'x'};
      return EFI_SUCCESS;
    };
  }
};

struct ReportRecorder {
  BOOT_EVENT_REPORT_PROTOCOL protocol{};
  // Static because the report functions receive no This pointer and lambdas used as plain function
  // pointers cannot capture. The constructor empties it, so calls from an earlier test do not
  // remain.
  static inline std::vector<std::string> calls;
  ReportRecorder() {
    calls.clear();
    protocol.ReportBootEvent = [](UINTN code, VOID*) EFIAPI -> EFI_STATUS {
      calls.push_back("event " + std::to_string(code));
      return EFI_SUCCESS;
    };
    protocol.ReportLegacyBoot = [](BOOLEAN flag) EFIAPI -> EFI_STATUS {
      calls.push_back(flag ? "legacy on" : "legacy off");
      return EFI_SUCCESS;
    };
  }
};

class BootFailureScreenTest : public BootPolicyFixture {
 protected:
  BootFailureScreenTest() {
    // Both are globals of the driver and would otherwise carry over from one test to the next.
    ResetBootFailureState();
    gUefiDiskAttempted = FALSE;
  }
  ~BootFailureScreenTest() override { ResetBootFailureState(); }

  void installReport() {
    // A null handle asks the firmware to create a new one for the protocol.
    EFI_HANDLE handle = nullptr;
    ASSERT_EQ(firmware().handles().installProtocol(&handle, BootEventReportProtocolGuid, &report_.protocol),
              EFI_SUCCESS);
  }

  ReportRecorder report_;
};

TEST_F(BootFailureScreenTest, ShowsThePageArmsDiagnosticsAndResetsAfterAnyKey) {
  RecordingConsole console;
  firmware().systemTable()->ConOut = &console.out;
  firmware().systemTable()->ConIn = &console.in;
  // A bit other than the diagnostics one is set beforehand, to show that the byte is modified and
  // not overwritten.
  machine().cmos()[0x0E] = 0x40;

  try {
    ShowBootFailureScreen();
    // Reached just when no reset was thrown; without this line a screen that returned would pass
    // unnoticed.
    ADD_FAILURE() << "the screen returned";
  } catch (const qx::host::BootEnd& end) {
    EXPECT_EQ(end.kind, qx::host::BootEnd::Kind::Reset);
    EXPECT_EQ(end.resetType, EfiResetCold);
  }
  // The console is a local variable, so the system table must not keep pointers to it once the
  // test body ends.
  firmware().systemTable()->ConOut = nullptr;
  firmware().systemTable()->ConIn = nullptr;

  // The order of calls is checked too. Attribute 15 is white on black, and the texts start at
  // column 0 on rows 1, 3, 5, 7 and 9. The page is drawn in full although EnableCursor returns an
  // error.
  const std::vector<std::string> expected{
      "mode 3", "attribute 15",
      "clear",  "cursor off",
      "at 0,1", "text BootDevice Not Found",
      "at 0,3", "text Please install an operating system on your hard disk.",
      "at 0,5", "text Hard Disk - (3F0)",
      "at 0,7", "text F2 System Diagnostics",
      "at 0,9", "text For more information, please visit: docs/quickstart.md#your-own-machine",
  };
  EXPECT_EQ(console.calls, expected);
  EXPECT_EQ(console.emptyReads, -1) << "it waited for the key";
  // 0x40 becomes 0x42: bit 1 is the request for diagnostics.
  EXPECT_EQ(machine().cmos()[0x0E], 0x42) << "diagnostics requested, other bits kept";
}

TEST_F(BootFailureScreenTest, PreBootNotificationIsOnceAndChoosesItsMember) {
  installReport();
  PreBootNotify(TRUE);
  EXPECT_TRUE(ReportRecorder::calls.empty()) << "without QxCpr the report is not enabled";

  // Byte 2 of this value is the one that enables the report. The notification sent while it was
  // missing did not use up the single one allowed.
  setVariable(u"QxCpr", PlatformSettingsVariableGuid, Bytes{1, 0, 1});
  setVariable(u"QX_LegacyBootOrder", PlatformSettingsVariableGuid, bootOrderList({}));
  setVariable(u"QX_SecurityOptions", PlatformSettingsVariableGuid, Bytes{0, 0, 0, 0, 0, 0, 0, 1});
  PreBootNotify(FALSE);
  EXPECT_TRUE(ReportRecorder::calls.empty()) << "only legacy attempts and the failure screen notify";
  PreBootNotify(TRUE);
  // The second call adds nothing, so the list below holds one entry.
  PreBootNotify(TRUE);
  EXPECT_EQ(ReportRecorder::calls, (std::vector<std::string>{"legacy on"}));

  // Resetting allows one more notification. With a UEFI disk attempted it goes through
  // ReportBootEvent with code 2, where the first one went through ReportLegacyBoot.
  ResetBootFailureState();
  ReportRecorder::calls.clear();
  gUefiDiskAttempted = TRUE;
  PreBootNotify(TRUE);
  gUefiDiskAttempted = FALSE;
  EXPECT_EQ(ReportRecorder::calls, (std::vector<std::string>{"event 2"}));
}

TEST_F(BootFailureScreenTest, FactoryFlagSilencesTheNotification) {
  installReport();
  setVariable(u"QxCpr", PlatformSettingsVariableGuid, Bytes{1, 0, 1});
  // The flag sits at offset 0x18, which is 24, so a value of 26 bytes contains it.
  Bytes flags(26, 0);
  flags[0x18] = 1;
  setVariable(u"FactoryConfigFlags", FactoryConfigVariableGuid, flags);
  EXPECT_FALSE(IsBootEventReportEnabled());
  PreBootNotify(TRUE);
  EXPECT_TRUE(ReportRecorder::calls.empty());

  // The factory flag is removed as well, so the short QxCpr alone accounts for the result.
  setVariable(u"QxCpr", PlatformSettingsVariableGuid, Bytes{1});
  deleteVariable(u"FactoryConfigFlags", FactoryConfigVariableGuid);
  EXPECT_FALSE(IsBootEventReportEnabled()) << "a QxCpr too short for byte 2 enables nothing";
}

TEST_F(BootFailureScreenTest, HardDiskAttempts) {
  // A partition or NVMe node decides without flags, unless a USB node comes before the partition.
  // The two SATA cases share one path and differ in their group flags: 0x10 counts as a hard disk,
  // 0x8 does not.
  struct Case {
    const char* name;
    Bytes path;
    uint32_t groupFlags;
    bool hardDisk;
  } cases[] = {
      {"partition", join({pciNode(0, 0x17), node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Bytes(38, 0)), endOfPath()}), 0,
       true},
      {"USB partition", join({usbNode(1), node(MEDIA_DEVICE_PATH, MEDIA_HARDDRIVE_DP, Bytes(38, 0)), endOfPath()}), 0,
       false},
      {"NVMe", join({pciNode(0, 0x1D), node(MESSAGING_DEVICE_PATH, MSG_NVME_NAMESPACE_DP, Bytes(12, 0)), endOfPath()}),
       0, true},
      {"fixed SATA", diskPath(), 0x10, true},
      {"removable SATA", diskPath(), 0x8, false},
      {"network", join({pciNode(0, 0x1F), node(MESSAGING_DEVICE_PATH, MSG_IPv4_DP, Bytes(23, 0)), endOfPath()}), 0,
       false},
  };
  for (const Case& c : cases) {
    BDS_LOAD_OPTION option{};
    // The option borrows the bytes of the case, so it must not be passed to FreeLoadOption.
    option.FilePath = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(asPath(c.path));
    option.GroupFlags = c.groupFlags;
    EXPECT_EQ(IsHardDiskOption(&option), c.hardDisk ? TRUE : FALSE) << c.name;
  }
  EXPECT_FALSE(IsHardDiskOption(nullptr));
}

}  // namespace
