// A disk that gives no boot device says why on the timeline: each volume a
// driver refused is named once, with the reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/machine/DefaultMachine.h"
#include "host/machine/Machine.h"
#include "host/machine/Runner.h"
#include "tests/support/ScratchFolder.h"

namespace qx::host {
namespace {

namespace fs = std::filesystem;

// The default machine booting a copy of its disk with `bytes` written at `offset`.
std::vector<nlohmann::json> refusedVolumes(const fs::path& folder, uint64_t offset, const std::string& bytes) {
  const fs::path image = folder / "damaged.img";
  fs::copy_file(defaultMachineDirectory() / "sata0.img", image, fs::copy_options::overwrite_existing);
  {
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  nlohmann::json description = nlohmann::json::parse(defaultMachineText());
  description["devices"][0]["children"][0]["children"][0]["image"] = image.string();
  Machine machine(parseMachineDescription(description, defaultMachineDirectory()));
  RunOptions options;
  options.maxBoots = 1;
  Runner(machine, options).run();
  std::vector<nlohmann::json> refused;
  for (const TimelineEvent& event : machine.timeline().events(0)) {
    if (event.kind == "volume-refused") refused.push_back(event.fields());
  }
  return refused;
}

TEST(RefusedVolumeTest, EachRefusedVolumeIsNamedOnceWithTheReason) {
  test::ScratchFolder folder("qxbds-refused-volume");
  // The ESP's boot sector with 768 bytes per sector.
  std::vector<nlohmann::json> refused = refusedVolumes(folder.path(), 2048 * 512 + 11, std::string("\x00\x03", 2));
  ASSERT_FALSE(refused.empty());
  EXPECT_EQ(refused[0]["driver"], "FAT File System Driver");
  EXPECT_NE(refused[0]["device_path"].get<std::string>().find("HD(1,GPT"), std::string::npos);
  EXPECT_EQ(refused[0]["status"], "EFI_UNSUPPORTED");
  EXPECT_NE(refused[0]["reason"].get<std::string>().find("no FAT file system"), std::string::npos);
  for (size_t i = 1; i < refused.size(); ++i) EXPECT_NE(refused[i]["device_path"], refused[0]["device_path"]);

  // No boot signature: the disk has no table (and, as a whole, no FAT either).
  refused = refusedVolumes(folder.path(), 510, std::string(2, '\0'));
  auto byPartitionDriver = std::find_if(refused.begin(), refused.end(), [](const nlohmann::json& event) {
    return event["driver"] == "Partition Driver";
  });
  ASSERT_NE(byPartitionDriver, refused.end());
  EXPECT_EQ((*byPartitionDriver)["device_path"], "PciRoot(0x0)/Pci(0x1f,0x2)/Sata(0,65535,0)");
  EXPECT_NE((*byPartitionDriver)["reason"].get<std::string>().find("no usable partition table"), std::string::npos);
}

}  // namespace
}  // namespace qx::host
