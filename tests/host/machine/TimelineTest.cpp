/*
 * Exercises the boot timeline, which keeps events and an outcome for each power-on and gives them
 * back as event objects, JSON or text. `beginBoot` opens a power-on and `setClock` chooses the
 * time source, so the order of these calls decides where an event lands and which time it carries.
 * The later tests cover the observer, which is called while an event is recorded, and details
 * whose fields are made on demand.
 */
#include "host/machine/Timeline.h"

#include <gtest/gtest.h>

#include "host/core/VirtualClock.h"

namespace qx::host {
namespace {

TEST(TimelineTest, EventsAreStampedWithTheClockOfTheirPowerOn) {
  Timeline timeline;
  VirtualClock first;
  timeline.beginBoot();
  timeline.setClock(&first);
  first.advanceUs(1500);
  timeline.record("status-code", {{"value", 1}}, "progress");
  timeline.setOutcome({{"kind", "reset"}});

  // The second power-on has its own clock, still at zero, so its event must read 0 and not 1500.
  VirtualClock second;
  timeline.beginBoot();
  timeline.setClock(&second);
  timeline.record("reset", {{"type", "cold"}}, "cold reset");
  // Without a clock an event is still recorded, stamped 0.
  timeline.setClock(nullptr);
  timeline.record("leak-report", nlohmann::json::object(), "no clock");

  ASSERT_EQ(timeline.bootCount(), 2u);
  EXPECT_EQ(timeline.events(0).at(0).timeUs, 1500u);
  EXPECT_EQ(timeline.events(1).at(0).timeUs, 0u);
  EXPECT_EQ(timeline.events(1).at(1).timeUs, 0u);
  // A boot index past the end gives an empty list instead of an error.
  EXPECT_TRUE(timeline.events(7).empty());
  EXPECT_EQ(timeline.outcome(0)["kind"], "reset");
  // Boot 0 has an outcome but the last one has none, so the final outcome is null and does not
  // fall back to the earlier boot.
  EXPECT_TRUE(timeline.finalOutcome().is_null());
}

TEST(TimelineTest, JsonHasTheDocumentedShape) {
  Timeline timeline;
  VirtualClock clock;
  timeline.setClock(&clock);  // no beginBoot: the first record starts a power-on
  clock.advanceUs(42);
  // The fields bring a "kind" of their own. The event's kind wins, so "overwritten" must not show
  // up in the JSON.
  timeline.record("variable-write", {{"name", "BootOrder"}, {"size", 4}, {"kind", "overwritten"}}, "BootOrder");
  // Fields that are not an object are kept whole under "value".
  timeline.record("screen", "not an object", "odd fields");
  timeline.setOutcome({{"kind", "os-loader"}, {"option", "Boot0001"}});

  const nlohmann::json expected = nlohmann::json::parse(R"({
    "boots": [{
      "events": [
        {"kind": "variable-write", "time_us": 42, "name": "BootOrder", "size": 4, "summary": "BootOrder"},
        {"kind": "screen", "time_us": 42, "value": "not an object", "summary": "odd fields"}
      ],
      "outcome": {"kind": "os-loader", "option": "Boot0001"}
    }]
  })");
  nlohmann::json json = timeline.toJson();
  // Each power-on also carries where its time went (BootPerformanceTest).
  ASSERT_TRUE(json["boots"][0]["performance"].is_object());
  // Removed once checked, so that the rest can be compared as a whole and an unexpected key would
  // fail the test.
  json["boots"][0].erase("performance");
  EXPECT_EQ(json, expected);
}

TEST(TimelineTest, BootWithoutOutcomeHasAnEmptyOutcomeObject) {
  Timeline timeline;
  timeline.beginBoot();
  // An empty object and null compare as different, so readers can count on an object here.
  EXPECT_EQ(timeline.toJson()["boots"][0]["outcome"], nlohmann::json::object());
  EXPECT_EQ(Timeline().toJson(), nlohmann::json::parse(R"({"boots": []})"));
}

TEST(TimelineTest, TextHasOneLinePerEventWithMillisecondsKindAndSummary) {
  Timeline timeline;
  VirtualClock clock;
  timeline.beginBoot();
  timeline.setClock(&clock);
  clock.advanceUs(12345);
  timeline.record("image-start", {}, "PciRoot(0x0)/\\EFI\\qx\\qxloader.efi");
  timeline.setOutcome(
      {{"kind", "os-loader"}, {"option", "Boot0001"}, {"device_path", "PciRoot(0x0)"}, {"time_us", 12345}});

  const std::string text = timeline.toText();
  EXPECT_NE(text.find("power-on 1\n"), std::string::npos) << text;
  // The kind is padded: "image-start" has 11 characters and five spaces follow, so the summary
  // starts 16 columns after the kind does.
  EXPECT_NE(text.find("12.345 ms  image-start     PciRoot(0x0)/\\EFI\\qx\\qxloader.efi\n"), std::string::npos) << text;
  EXPECT_NE(text.find("outcome: os-loader: Boot0001 from PciRoot(0x0) after 12.345 ms\n"), std::string::npos) << text;
  EXPECT_EQ(Timeline::formatMs(7), "0.007 ms");
}

TEST(TimelineTest, ObserverSeesEachEventOnceItIsOnRecord) {
  Timeline timeline;
  std::vector<std::string> seen;
  timeline.setObserver([&](const TimelineEvent& event) {
    seen.push_back(event.kind);
    if (event.kind == "stop") throw std::runtime_error("guard");
  });
  timeline.record("a", {}, "");
  // The observer's exception leaves through `record`, but the event was stored before the observer
  // ran, so both events are counted below.
  EXPECT_THROW(timeline.record("stop", {}, ""), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "stop"}));
  EXPECT_EQ(timeline.events(0).size(), 2u);
}

// A detail that counts how often the timeline asks it for its fields.
class CountingDetail final : public EventDetail {
 public:
  explicit CountingDetail(int& made) : made_(made) {}
  nlohmann::json fields() const override {
    ++made_;
    return {{"device_path", "PciRoot(0x0)"}, {"status", "EFI_SUCCESS"}};
  }
  std::string summary() const override { return "PciRoot(0x0) EFI_SUCCESS"; }
  uint64_t digest() const override { return 1; }

 private:
  // Refers to the test's own counter, so the const `fields()` can raise it and the test can read
  // it after handing the detail over.
  int& made_;
};

TEST(TimelineTest, AnEventKeptAsADetailReadsAsTheSameEventRecordedWithItsFields) {
  int made = 0;
  Timeline lazy;
  lazy.record("connect", std::make_shared<CountingDetail>(made));
  // Recording alone must not build the fields.
  EXPECT_EQ(made, 0);
  Timeline eager;
  eager.record("connect", {{"device_path", "PciRoot(0x0)"}, {"status", "EFI_SUCCESS"}}, "PciRoot(0x0) EFI_SUCCESS");

  EXPECT_EQ(lazy.toJson(), eager.toJson());
  EXPECT_EQ(lazy.toText(), eager.toText());
  const TimelineEvent copy = lazy.events(0).at(0);
  EXPECT_EQ(copy.fields()["status"], "EFI_SUCCESS");
  // Still 1 after the JSON, the text and the copy's own read: the fields are made once and then
  // reused, by copies too.
  EXPECT_EQ(made, 1);
  EXPECT_NE(copy.detailAs<CountingDetail>(), nullptr);
  EXPECT_EQ(eager.events(0).at(0).detail(), nullptr);
}

}  // namespace
}  // namespace qx::host
