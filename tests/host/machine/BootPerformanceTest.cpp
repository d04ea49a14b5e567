/*
 * Feeds hand-written timelines to measureBootPerformance and checks its two results: a list of
 * named phases and a record of loader times. Progress codes split the boot into phases, while
 * image events are matched by device path to the loader named in the outcome. Events carry
 * microseconds, and the record holds nanoseconds.
 */
#include "host/machine/BootPerformance.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TimelineEvent progress(uint64_t timeUs, uint32_t value) {
  return {"status-code", timeUs, {{"type", 1u}, {"value", value}}, ""};
}

TimelineEvent atPath(const char* kind, uint64_t timeUs, const char* path,
                     nlohmann::json more = nlohmann::json::object()) {
  // `more` is taken by value, so adding the path changes this copy alone.
  more["device_path"] = path;
  return {kind, timeUs, std::move(more), ""};
}

TEST(BootPerformanceTest, PhasesRunBetweenCheckpointsAndTheLoopCountsOnce) {
  const std::vector<TimelineEvent> events = {
      progress(100, 0xF0F070B0),
      progress(300, 0xF0F070B1),
      {"status-code", 350, {{"type", 2u}, {"value", 0xF0F070B2u}}, ""},
      progress(400, 0xF0F070B2),
      progress(900, 0xF0F070B3),
      progress(1000, 0xF0F070B4),
      progress(1200, 0xF0F070B9),
      progress(5000, 0xF0F070B9),
  };
  // The first phase starts at 0 without an event, and each new checkpoint ends one phase and opens
  // the next. The repeated 0xF0F070B9 at 5000 opens nothing, so the boot loop runs from 1200 to
  // the outcome's time, 6000. The error code at 350 is passed over too, leaving platform
  // initialisation to end at 400.
  const BootPerformance performance = measureBootPerformance(events, {{"kind", "no-boot-device"}, {"time_us", 6000}});

  // (an error code with a checkpoint's value opens nothing)
  const std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> expected = {
      {"driver load and entry", {0, 100}},
      {"architected variables", {100, 300}},
      {"platform initialisation", {300, 400}},
      {"driver options and consoles", {400, 900}},
      {"security steps and hot keys", {900, 1000}},
      {"timeout and firmware menu", {1000, 1200}},
      {"boot loop", {1200, 6000}},
  };
  // Asserted, because the loop below indexes both lists by the same position.
  ASSERT_EQ(performance.phases.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    EXPECT_EQ(performance.phases[index].name, expected[index].first);
    EXPECT_EQ(performance.phases[index].startUs, expected[index].second.first) << expected[index].first;
    EXPECT_EQ(performance.phases[index].endUs, expected[index].second.second) << expected[index].first;
  }
  EXPECT_EQ(performance.record.osLoaderLoadImageStartNs, 0u);  // no loader took over
}

TEST(BootPerformanceTest, RecordTakesTheLastLoadAndStartOfTheLoaderThatTookOver) {
  const std::vector<TimelineEvent> events = {
      atPath("image-load", 1000, "File(\\first.efi)"),
      atPath("image-start", 2000, "File(\\first.efi)", {{"started_us", 1500}}),
      atPath("image-load", 3000, "File(\\loader.efi)"),
      atPath("image-load", 4000, "File(\\loader.efi)"),
      atPath("image-start", 9000, "File(\\loader.efi)", {{"started_us", 4500}}),
      atPath("exit-boot-services", 9000, "File(\\loader.efi)"),
  };
  const nlohmann::json outcome = {{"kind", "os-loader"}, {"device_path", "File(\\loader.efi)"}, {"time_us", 9000}};
  const BasicBootPerformance record = measureBootPerformance(events, outcome).record;

  EXPECT_EQ(record.resetEndNs, 0u);
  // loader.efi was loaded at 3000 and again at 4000 microseconds. The later load counts, giving
  // 4000 * 1000 = 4000000 ns.
  EXPECT_EQ(record.osLoaderLoadImageStartNs, 4000000u);
  // Taken from the event's started_us, 4500, and not from its own time, 9000.
  EXPECT_EQ(record.osLoaderStartImageStartNs, 4500000u);
  EXPECT_EQ(record.exitBootServicesEntryNs, 9000000u);
  EXPECT_EQ(record.exitBootServicesExitNs, 9000000u);

  const nlohmann::json json = toJson(measureBootPerformance(events, outcome));
  EXPECT_EQ(json["fpdt"]["os_loader_start_image_start_ns"], 4500000u);
  // The opening phase is reported even though this timeline has no progress codes at all.
  EXPECT_EQ(json["phases"][0]["name"], "driver load and entry");
}

}  // namespace
}  // namespace qx::host
