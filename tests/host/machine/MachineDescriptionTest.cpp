/*
 * Checks the reading of whole machine descriptions: the built-in default machine, the errors for
 * bad files, folders found relative to a base directory, and key scripts. JSON goes in through
 * parseMachineDescription, either from text or built in code, and loadMachineDescription adds the
 * reading of a file. Failures arrive as a DescriptionError whose path says where the problem is.
 */
#include "host/machine/MachineDescription.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/machine/DefaultMachine.h"
#include "tests/support/ScratchFolder.h"

namespace qx::host {
namespace {

// The base is the directory that relative paths in the description start from; tests that name no
// files leave it at the current one.
MachineDescription parse(const std::string& text, const std::filesystem::path& base = ".") {
  return parseMachineDescription(nlohmann::json::parse(text), base);
}

// Binary mode keeps line ends as they are, so the comparison with the built-in text is byte for
// byte.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MachineDescriptionTest, DefaultMachineIsTheJsonFileWithItsDiskBuilt) {
  // The text built into the program must match the source file exactly; a stale copy would fail
  // here.
  EXPECT_EQ(defaultMachineText(), readFile(QXBDS_SOURCE_DIR "/host/machine/default-machine.json"));

  const MachineDescription machine = defaultMachine();
  // Read from its compiled-in binary form, the document is the text's.
  EXPECT_EQ(machine.json, nlohmann::json::parse(defaultMachineText()));
  // Its one disk is modelled hardware, an image made at build time.
  EXPECT_TRUE(machine.devices.empty());
  // Down the tree from the root bridge to its first controller and that controller's first disk.
  // The type is asserted next because the image name is read from this node later.
  const nlohmann::json& disk = machine.json["devices"][0]["children"][0]["children"][0];
  ASSERT_EQ(disk["type"], "sata-disk") << machine.json["devices"].dump(1);
  EXPECT_EQ(machine.baseDirectory, defaultMachineDirectory());
  EXPECT_TRUE(std::filesystem::is_regular_file(defaultMachineDirectory() / disk["image"].get<std::string>()));
  for (const char* image : {"qx-loader", "qx-recovery", "removable-default"}) {
    EXPECT_TRUE(machine.images.count(image)) << image;
  }

  // The copy for users is the same machine with the disk and the logo at
  // absolute paths.
  nlohmann::json copy = nlohmann::json::parse(defaultMachineTextForCopying());
  nlohmann::json& copiedDisk = copy["devices"][0]["children"][0]["children"][0];
  // The default machine names its image relative to its own directory; a copy may be saved
  // anywhere, so its path has to be absolute.
  EXPECT_EQ(copiedDisk["image"], (defaultMachineDirectory() / disk["image"].get<std::string>()).string());
  // Once checked, the relative path is put back, here and for the logo, so that the comparison of
  // the whole documents shows any other difference.
  copiedDisk["image"] = disk["image"];
  const nlohmann::json& logo = machine.json["devices"][1]["files"][0];
  nlohmann::json& copiedLogo = copy["devices"][1]["files"][0];
  EXPECT_EQ(copiedLogo["raw_file"], (defaultMachineDirectory() / logo["raw_file"].get<std::string>()).string());
  EXPECT_TRUE(std::filesystem::is_regular_file(copiedLogo["raw_file"].get<std::string>()));
  copiedLogo["raw_file"] = logo["raw_file"];
  EXPECT_EQ(copy, machine.json);

  std::vector<std::u16string> names;
  for (const InitialVariable& variable : machine.variables) names.push_back(variable.name);
  // The order counts as well as the names, since the checks below pick variables by index.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Boot0001", u"Boot0002", u"BootOrder", u"QX_UefiBootOrder",
                                                u"QX_LegacyBootOrder", u"QX_BootOptions", u"QX_DeviceOptions"}));
  // BootOrder holds 16-bit numbers, low byte first: Boot0001, then Boot0002.
  EXPECT_EQ(machine.variables[2].data, (std::vector<uint8_t>{1, 0, 2, 0}));
  EXPECT_EQ(machine.variables[2].attributes, 7u);
  // The setup program's UEFI list enables both options; legacy boot is off.
  const std::vector<uint8_t>& uefiList = machine.variables[3].data;
  ASSERT_EQ(uefiList.size(), 104u);
  EXPECT_EQ(uefiList[0x4D], 1);
  EXPECT_EQ(machine.variables[4].data[0x4D], 0);
}

TEST(MachineDescriptionTest, ProblemsAreReportedAtTheirJsonPath) {
  // An unknown member is reported at the object around it, so "devcies" gives "$". A member name
  // goes into the path as it stands, backslash included. The numbers lie just or well outside
  // their range: 65536 and 70000 do not fit 16 bits, and CMOS index 0x100 is one past 0xFF.
  const std::vector<std::pair<const char*, const char*>> cases{
      {R"j({"devcies": []})j", "$"},
      {R"j({"name": 7})j", "$.name"},
      {R"j({"devices": {}})j", "$.devices"},
      {R"j({"devices": [{"name": "a", "type": "tape", "device_path": "PciRoot(0x0)"}]})j", "$.devices[0].type"},
      {R"j({"devices": [{"name": "a", "type": "memory-volume", "device_path": "NoSuchNode(1)"}]})j",
       "$.devices[0].device_path"},
      {R"j({"devices": [{"name": "a", "type": "load-file", "device_path": "PciRoot(0x0)", "image": "x"}]})j",
       "$.devices[0].image"},
      {R"j({"devices": [{"name": "a", "type": "memory-volume", "device_path": "PciRoot(0x0)",
                        "files": {"EFI\\a.efi": {"text": "x"}}}]})j",
       "$.devices[0].files.EFI\\a.efi"},
      {R"j({"devices": [{"name": "a", "type": "memory-volume", "device_path": "PciRoot(0x0)"},
                       {"name": "a", "type": "memory-volume", "device_path": "PciRoot(0x1)"}]})j",
       "$.devices[1].name"},
      {R"j({"images": {"x": {"machine": "vax"}}})j", "$.images.x.machine"},
      {R"j({"images": {"x": {"hex": "4D5A", "machine": "x64"}}})j", "$.images.x.hex"},
      {R"j({"images": {"x": {"behaviour": {"action": "fly"}}}})j", "$.images.x.behaviour"},
      {R"j({"variables": [{"name": "BootOrder", "uint16_list": [65536]}]})j", "$.variables[0].uint16_list[0]"},
      {R"j({"settings": {"PlatformBootTimeout": 70000}})j", "$.settings.PlatformBootTimeout"},
      {R"j({"hardware": {"tpm": "tpm3"}})j", "$.hardware.tpm"},
      {R"j({"hardware": {"cmos": {"0x100": 1}}})j", "$.hardware.cmos.0x100"},
      {R"j({"limits": {"virtual_time_s": -1}})j", "$.limits.virtual_time_s"},
      {R"j({"keys": [1]})j", "$.keys[0]"},
  };
  for (const auto& [text, path] : cases) {
    try {
      parse(text);
      ADD_FAILURE() << "accepted: " << text;
    } catch (const DescriptionError& error) {
      // The whole path is compared, so an error reported at a parent of the bad value also fails.
      EXPECT_EQ(error.path(), path) << text << "\n" << error.what();
    }
  }
}

TEST(MachineDescriptionTest, BehavioursBuiltInCodeAreReadLikeThoseOfAFile) {
  // Code stores a non-negative integer signed; a file's reader stores it unsigned.
  const nlohmann::json built = {{"images", {{"x", {{"behaviour", {{"stall_us", 5}, {"status", 14}}}}}}}};
  // nlohmann::json compares signed and unsigned integers by value, so this asks that the numbers
  // survive, not how they are stored.
  EXPECT_EQ(parseMachineDescription(built, ".").images.at("x").behaviour, built["images"]["x"]["behaviour"]);
  // Accepting signed storage must not let negative numbers in; fractions and a number where text
  // belongs are refused as well.
  for (const nlohmann::json& behaviour : {nlohmann::json{{"stall_us", -5}}, nlohmann::json{{"status", -1}},
                                         nlohmann::json{{"stall_us", 1.5}}, nlohmann::json{{"print", 3}}}) {
    EXPECT_THROW(parseMachineDescription(nlohmann::json{{"images", {{"x", {{"behaviour", behaviour}}}}}}, "."),
                 DescriptionError)
        << behaviour.dump();
  }
}

TEST(MachineDescriptionTest, FolderVolumesAreFoundBesideTheDescription) {
  const qx::test::ScratchFolder folder("qxbds-description");
  const std::filesystem::path& base = folder.path();
  std::filesystem::create_directories(base / "esp");
  const std::string device =
      R"j({"devices": [{"name": "esp", "type": "folder-volume", "folder": "esp", "device_path": "PciRoot(0x0)"}]})j";
  EXPECT_EQ(parse(device, base).devices.at(0).folder, base / "esp");
  // The same text with another base fails because no esp folder is there, so the folder is looked
  // for while parsing.
  EXPECT_THROW(parse(device, base / "elsewhere"), DescriptionError);

  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before it is loaded.
  std::ofstream(base / "broken.json") << "{\"name\": ";
  try {
    loadMachineDescription(base / "broken.json");
    ADD_FAILURE() << "a file that is no JSON was accepted";
  } catch (const DescriptionError& error) {
    // Text that cannot be parsed has no place inside a document, so the error's path is the file's
    // own.
    EXPECT_EQ(error.path(), (base / "broken.json").string());
  }
  EXPECT_THROW(loadMachineDescription(base / "missing.json"), DescriptionError);
}

TEST(MachineDescriptionTest, KeyScriptsAreAListOrOneString) {
  // Blanks around a name are dropped and so is the empty entry between two commas, which leaves
  // three keys.
  EXPECT_EQ(parse(R"j({"keys": "Enter, F2,,Esc "})j").keys, (std::vector<std::string>{"Enter", "F2", "Esc"}));
  EXPECT_EQ(parse(R"j({"keys": ["F12"]})j").keys, (std::vector<std::string>{"F12"}));
  EXPECT_TRUE(splitKeyList(" , ").empty());
}

}  // namespace
}  // namespace qx::host
