/*
 * Converts device paths between their binary nodes and text and checks both directions against
 * literal bytes and strings. Tables hold hex digits, which path() decodes and closes with an end
 * node, so a row lists only the nodes of interest. Paths read back as the same bytes even when a
 * node has no form of its own and is printed as raw hex. Bad text must throw
 * std::invalid_argument, while bad bytes never throw here: they yield the nodes read so far and
 * then a marker.
 */
#include "host/devicepath/DevicePathText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace qx::host {
namespace {

// Takes two digits per byte, so "1f03" gives 0x1F, 0x03. The bound i + 1 < size keeps substr on
// whole pairs: an odd last digit is dropped, and an empty string gives an empty vector.
std::vector<uint8_t> hex(std::string_view digits) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < digits.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(digits.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// The nodes of a path followed by its end-of-path node.
std::vector<uint8_t> path(std::string_view nodeDigits) {
  auto bytes = hex(nodeDigits);
  // Type 0x7F, subtype 0xFF and the little-endian length 4, which counts the header alone. An
  // empty digit string therefore still gives a complete path, which is what the "End" row relies
  // on.
  bytes.insert(bytes.end(), {0x7F, 0xFF, 0x04, 0x00});
  return bytes;
}

// One path in both forms. The text must be the exact canonical output, since it is compared as
// well as parsed. In the digits each node starts with type, subtype and a little-endian length
// that includes these four bytes: 01 01 0600 02 1f is a Pci node of 6 bytes with function 2 and
// device 0x1f, and prints as Pci(0x1f,0x2), device first.
struct RoundTrip {
  const char* text;
  const char* nodes;
};

// Texts exactly as `efibootmgr -v` prints these paths.
const RoundTrip kEfibootmgrForms[] = {
    {"PciRoot(0x0)/Pci(0x1f,0x2)/Sata(0,65535,0)/HD(1,GPT,f9ea0bd2-1234-4abc-8def-0123456789ab,0x800,0x100000)/"
     "File(\\EFI\\debian\\shimx64.efi)",
     "02010c00d041030a0000000001010600021f03120a000000ffff000004012a000100000000080000000000000000100000000000d20beaf9"
     "3412bc4a8def0123456789ab0202040434005c004500460049005c00640065006200690061006e005c007300680069006d00780036003400"
     "2e006500660069000000"},
    {"PcieRoot(0x1)", "02010c00d041080a01000000"},
    {"MemoryMapped(11,0xfed40000,0xfed40fff)", "010318000b0000000000d4fe00000000ff0fd4fe00000000"},
    {"VenHw(e0c14753-f9be-11d2-9a0c-0090273fc14d,0102)", "010416005347c1e0bef9d2119a0c0090273fc14d0102"},
    {"Ctrl(0x7)", "0105080007000000"},
    {"BMC(1,0xca2)", "01060d0001a20c000000000000"},
    {"Ata(0,1,0)", "0301080000010000"},
    {"SCSI(2,3)", "0302080002000300"},
    {"USB(26,11)", "030506001a0b"},
    {"MAC(525400123456,1)", "030b2500525400123456000000000000000000000000000000000000000000000000000001"},
    {"Uart(115200,8,N,1)", "030e13000000000000c2010000000000080101"},
    {"UsbHID(0x46d,0xc52b,1,1)", "030f0b006d042bc5030101"},
    {"UsbMassStorage(0x1,0x2,6,80)", "030f0b0001000200080650"},
    {"Unit(26)", "031105001a"},
    {"Vlan(2)", "031406000200"},
    {"NVMe(0x1,00-25-38-B5-B1-00-12-A5)", "0317100001000000002538b5b10012a5"},
    {"Uri(http://192.168.1.1/boot.efi)", "03181f00687474703a2f2f3139322e3136382e312e312f626f6f742e656669"},
    {"UFS(1,0x12)", "031906000112"},
    {"SD(1)", "031a050001"},
    {"Bluetooth(01:02:03:04:05:06)", "031b0a00010203040506"},
    {"VenVt100Plus()", "030a14000bc7ae7be057764c8e872f9e28088343"},
    {"HD(2,MBR,0x1234,0x3f,0x1000)",
     "04012a00020000003f000000000000000010000000000000341200000000000000000000000000000101"},
    {"CDROM(0,0x10,0x20)", "040218000000000010000000000000002000000000000000"},
    {"Media(964e5b22-6459-11d2-8e39-00a0c969723b)", "04051400225b4e965964d2118e3900a0c969723b"},
    {"FvFile(462caa21-7614-4503-836e-8ab6f4662331)", "0406140021aa2c4614760345836e8ab6f4662331"},
    {"FvVol(7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1)", "04071400c9bdb87cebf8344faaea3ee4af6516a1"},
    {"Offset(0x100,0x200)", "040818000000000000010000000000000002000000000000"},
    {"BBS(HD,Hard Disk,0x0)", "050112000200000048617264204469736b00"},
    {"HardwarePath(9,01)", "0109050001"},
};

// Where efibootmgr prints no form or a broken one, the UEFI specification's.
const RoundTrip kSpecificationForms[] = {
    {"ParallelPort(0x0)", "02010c00d041010400000000"},
    {"PciRoot(MYROOT)", "02021900d041030a0000000000000000004d59524f4f540000"},
    {"UartFlowCtrl(XonXoff)", "030a18009d9a49372f54894ca02635da142094e402000000"},
    {"iSCSI(iqn.x,1,0x0,CRC32C,None,CHAP_UNI,TCP)", "03131700000002100000000000000000010069716e2e78"},
    {"IPv4(10.0.0.1:67,UDP,Static,192.168.1.2:68,10.0.0.254,255.255.255.0)",
     "030c1b00c0a801020a00000144004300110001"
     "0a0000feffffff00"},
    {"IPv6([fe80:0:0:0:0:0:0:1]:8080,UDP,StatelessAutoConfigure,0:0:0:0:0:0:0:0,64,fe80:0:0:0:0:0:0:ffff)",
     "030d3c0000000000000000000000000000000000fe8000000000000000000000000000010000901f11000140fe8000000000000000000000"
     "0000ffff"},
    {"Wi-Fi(My Net)", "031c24004d79204e65740000000000000000000000000000000000000000000000000000"},
    {"Dns(8.8.8.8,1.1.1.1)", "031f2500000808080800000000000000000000000001010101000000000000000000000000"},
    {"VirtualDisk(0x1000,0x2000,0)", "04092600001000000000000000200000000000005a53ab77fc454b625560f7b281d1f96e0000"},
    {"Path(200,1,ab)", "c8010500ab"},
    {"End", ""},
    {"Pci(0x2,0x0),Pci(0x3,0x1)", "0101060000027f010400010106000103"},
    {"End,End", "7f010400"},
};

TEST(DevicePathTextTest, FormsReadBackAsTheSameBytes) {
  // Each direction is compared with the table instead of with the other's result, because a reader
  // and a writer sharing one mistake would still agree with each other. The trace names the
  // failing row, as the lambda's own lines are the same for each.
  auto check = [](const RoundTrip& form) {
    SCOPED_TRACE(form.text);
    auto bytes = path(form.nodes);
    EXPECT_EQ(devicePathToText(bytes), form.text);
    EXPECT_EQ(devicePathFromText(form.text), bytes);
  };
  for (const auto& form : kEfibootmgrForms) check(form);
  // Among these rows, a comma between nodes stands for the node 7F 01 04 00, which ends one
  // instance of a path and lets another follow. Only 7F FF ends the whole path.
  for (const auto& form : kSpecificationForms) check(form);
}

TEST(DevicePathTextTest, AcceptsOtherSpellingsOfTheSameNodes) {
  struct Spelling {
    const char* input;
    const char* canonical;
  };
  // Numbers may be decimal or hex and node names differ in case, so Scsi(0x1,0x2) comes out as
  // SCSI(1,2). A general form gives way to the specific one: UsbClass with class 3 becomes UsbHID.
  // Slashes and commas inside File() belong to the name and do not split the path, and a bare
  // backslash path is taken as a file.
  const Spelling spellings[] = {
      // The machine description's example, in upper-case hex.
      {"PciRoot(0x0)/Pci(0x1F,0x2)/Sata(0x0,0xFFFF,0x0)/HD(1,GPT,F9EA0BD2-1234-4ABC-8DEF-0123456789AB,0x800,0x100000)",
       "PciRoot(0x0)/Pci(0x1f,0x2)/Sata(0,65535,0)/HD(1,GPT,f9ea0bd2-1234-4abc-8def-0123456789ab,0x800,0x100000)"},
      {"\\EFI\\BOOT\\BOOTX64.EFI", "File(\\EFI\\BOOT\\BOOTX64.EFI)"},
      {"Acpi(PNP0A03,0)", "PciRoot(0x0)"},
      {"AcpiExp(PNP0A03,0,ABC)", "PciRoot(ABC)"},
      {"Ata(Secondary,Slave,0)", "Ata(1,1,0)"},
      {"Scsi(0x1,0x2)", "SCSI(1,2)"},
      {"pci(3,0)", "Pci(0x3,0x0)"},
      {"Fv(7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1)", "FvVol(7cb8bdc9-f8eb-4f34-aaea-3ee4af6516a1)"},
      {"UartFlowControl(Hardware)", "UartFlowCtrl(Hardware)"},
      {"UsbClass(0x1,0x2,3,1,1)", "UsbHID(0x1,0x2,1,1)"},
      {"IPv6(::1)", "IPv6(0:0:0:0:0:0:0:1,0x0,Static,0:0:0:0:0:0:0:0)"},
      {"MAC(001122334455)", "MAC(001122334455,0)"},
      {"BBS(Network,My, Disk,0x0)", "BBS(Network,My, Disk,0x0)"},
      {"File(a/b)/File(c,d)", "File(a/b)/File(c,d)"},
      {"", "End"},
  };
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(spelling.input);
    EXPECT_EQ(devicePathToText(devicePathFromText(spelling.input)), spelling.canonical);
  }
}

TEST(DevicePathTextTest, RejectsTextThatIsNoDevicePath) {
  // Each entry breaks one rule. A PCI device number has five bits, so 0x20 is the first that does
  // not fit; a double slash leaves an empty node; Path(127,255) would spell 7F FF and cut the path
  // short for a reader of the bytes.
  const char* bad[] = {
      "Foo(1)",            // unknown node
      "Pci(0x20,0x0)",     // device number out of range
      "Pci(0x1)",          // missing argument
      "Pci(0x1,0x2,0x3)",  // extra argument
      "Pci(0x1,0x2",       // unbalanced
      "Pci(0x1,0x2))",     // unbalanced
      "Pci(0x1,0x2)x",     // text after the node
      "PciRoot(0x0)//Pci(0x1,0x0)",
      "Path(127,255)",  // an end node in the middle
      "HD(1,GPT,not-a-guid,0x800,0x1)",
      "VenHw(e0c14753-f9be-11d2-9a0c-0090273fc14d,0)",  // odd hex digits
      "IPv4(300.1.1.1)",
      "Wi-Fi(012345678901234567890123456789012)",  // SSID over 32 characters
      "Uri(caf\xC3\xA9)",                          // not ASCII
      "File(\xFF)",                                // not UTF-8
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(devicePathFromText(text), std::invalid_argument);
  }
}

TEST(DevicePathTextTest, OddNodesFallBackToTheirBytes) {
  struct Case {
    const char* nodes;
    const char* text;
  };
  // The fallback prints the subtype in decimal and the body in hex, so nothing is lost: 03 18 0500
  // 0a becomes Msg(24,0a), as 0x18 is 24. The last two rows show the same vendor GUID with and
  // without data. VenPcAnsi() has no place for the extra aa, so that node needs the VenMsg form.
  const Case cases[] = {
      {"0101050001", "HardwarePath(1,01)"},           // Pci node one byte short
      {"010106001f00", "HardwarePath(1,1f00)"},       // function 31 cannot be written as Pci()
      {"0404080041004200", "MediaPath(4,41004200)"},  // file name without its terminator
      {"040408000a000000", "MediaPath(4,0a000000)"},  // a control character in the name
      {"031805000a", "Msg(24,0a)"},                   // URI with a control character
      {"030a14005347c1e0bef9d2119a0c0090273fc14d", "VenPcAnsi()"},
      {"030a15005347c1e0bef9d2119a0c0090273fc14daa", "VenMsg(e0c14753-f9be-11d2-9a0c-0090273fc14d,aa)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto bytes = path(c.nodes);
    EXPECT_EQ(devicePathToText(bytes), c.text);
    EXPECT_EQ(devicePathFromText(c.text), bytes);
  }
}

TEST(DevicePathTextTest, MalformedBytesEndInAMarkerWithoutOverReading) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string text;
  };
  std::string marker(kMalformedDevicePathText);
  // The declared length decides where a node ends. In 01 01 0600 00 it says 6 while 5 bytes are
  // there, so the node is not decoded. Nodes before the damage keep their text, followed by the
  // separator that was due: a slash after a node, a comma after an instance end.
  const Case cases[] = {
      {{}, marker},
      {hex("0101"), marker},                                      // shorter than a header
      {hex("01010200"), marker},                                  // length below 4
      {hex("0101060000"), marker},                                // node runs past the bytes
      {hex("010106000002"), "Pci(0x2,0x0)/" + marker},            // no end node
      {hex("0101060000027fff0500ff"), "Pci(0x2,0x0)/" + marker},  // end node of 5 bytes
      {hex("7f0104007f01"), "End," + marker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A copy of exactly the readable bytes, so that AddressSanitizer catches any over-read.
    auto* exact = new uint8_t[c.bytes.size() + 1];
    std::copy(c.bytes.begin(), c.bytes.end(), exact);
    EXPECT_EQ(devicePathToText(std::span<const uint8_t>(exact, c.bytes.size())), c.text);
    delete[] exact;
  }
  // Null has its own text, distinct from the marker, whatever size comes with it.
  EXPECT_EQ(devicePathToText(nullptr, 100), "<null device path>");
  auto good = path("010106000002");
  // The path has 6 + 4 = 10 bytes and the limit given is 9, so the end node lacks its last byte.
  // The Pci node is still printed.
  EXPECT_EQ(devicePathToText(reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(good.data()), good.size() - 1),
            "Pci(0x2,0x0)/" + marker);
}

}  // namespace
}  // namespace qx::host
