/*
 * Feeds made-up timeline events and service-call times to a BootWatch and checks which BootEnd it
 * throws to stop a boot. Events enter through observe() and polling through countServiceCall(),
 * and either call can end the boot. What one call reports changes what a later one does, so the
 * order of calls is the substance of each test, and the edges are tried with a value at the limit
 * and one just past it.
 */
#include "host/machine/BootWatch.h"

#include <gtest/gtest.h>

#include "host/core/BootEnd.h"

namespace qx::host {
namespace {

// Both members matter: the watch takes a status code for a new cycle only when the type is 1 and
// the value is this progress code.
TimelineEvent cycleStart(uint64_t timeUs = 0) {
  return {"status-code", timeUs, {{"type", 1}, {"value", BootWatch::kBootCycleProgressCode}}, ""};
}

TimelineEvent imageStart(const char* status) {
  return {"image-start", 0, {{"device_path", "\\a.efi"}, {"status", status}}, ""};
}

// Returns the kind of the BootEnd that the event provokes. When nothing is thrown, the failure is
// recorded and OsLoader is only a filler; no caller here expects that kind, so its comparison
// fails as well.
BootEnd::Kind endOf(BootWatch& watch, const TimelineEvent& event) {
  try {
    watch.observe(event);
  } catch (const BootEnd& end) {
    return end.kind;
  }
  ADD_FAILURE() << "the boot went on after " << event.kind;
  return BootEnd::Kind::OsLoader;
}

TEST(BootWatchTest, ACycleAfterACycleThatBootedNothingEndsTheBoot) {
  BootWatch watch(BootLimits{});
  watch.observe(cycleStart());
  // An image that failed to start does not count as booted, so the next cycle start ends the boot
  // instead of being counted.
  watch.observe(imageStart("EFI_LOAD_ERROR"));
  EXPECT_EQ(endOf(watch, cycleStart()), BootEnd::Kind::NoBootDevice);
}

TEST(BootWatchTest, AnImageThatReturnedSuccessLetsTheNextCycleRun) {
  BootWatch watch(BootLimits{});
  watch.observe(cycleStart());
  watch.observe(imageStart("EFI_SUCCESS"));
  watch.observe(cycleStart());
  EXPECT_EQ(watch.cycles(), 2u);
  // Numbers are read as well as names; the other codes of a cycle are no cycle.
  watch.observe({"image-start", 0, {{"status", 0}}, ""});
  // Right code but type 2 here, right type but another value on the next line: neither may raise
  // the count, which goes from 2 to 3 only through the cycle start after them.
  watch.observe({"status-code", 0, {{"type", 2}, {"value", BootWatch::kBootCycleProgressCode}}, ""});
  watch.observe({"status-code", 0, {{"type", "0x1"}, {"value", "0xF0F070B4"}}, ""});
  watch.observe(cycleStart());
  EXPECT_EQ(watch.cycles(), 3u);
  // The numeric status 0 let the third cycle begin, but nothing has started since then, so a
  // fourth is refused.
  EXPECT_EQ(endOf(watch, cycleStart()), BootEnd::Kind::NoBootDevice);
}

TEST(BootWatchTest, RunawayBootsEndInAnError) {
  BootWatch timed(BootLimits{.virtualTimeUs = 1000, .serviceCalls = 10});
  // An event at exactly 1000 us is still within the limit; the one at 1001 is the first beyond it.
  timed.observe(cycleStart(1000));
  EXPECT_EQ(endOf(timed, {"screen", 1001, nlohmann::json::object(), ""}), BootEnd::Kind::Error);

  BootWatch busy(BootLimits{.virtualTimeUs = 1000, .serviceCalls = 2});
  busy.countServiceCall(0);
  busy.countServiceCall(0);
  // With a limit of 2 the third call throws, although the time passed is 0, so the count alone
  // ends this boot.
  EXPECT_THROW(busy.countServiceCall(0), BootEnd);
  // A loop that records nothing but lets virtual time pass.
  BootWatch polling(BootLimits{.virtualTimeUs = 1000, .serviceCalls = 100});
  // Service calls carry the time too, so the limit holds even when no event is ever recorded: 1000
  // passes, 1001 throws.
  polling.countServiceCall(1000);
  EXPECT_THROW(polling.countServiceCall(1001), BootEnd);
}

TEST(BootWatchTest, PollingForAKeyThatNeverComesEndsTheBoot) {
  bool keysLeft = true;
  // The callback captures the flag by reference, so the test can use up the keys in the middle of
  // the boot.
  BootWatch watch(BootLimits{}, [&keysLeft] { return keysLeft; });
  const uint64_t idle = BootWatch::kIdleKeyWaitUs;
  // The screen event at 1000 us is where the idle wait starts, so the times below are 1000 plus
  // the allowed wait.
  watch.observe({"screen", 1000, {{"text", "Press F2 to enter setup"}}, ""});
  watch.countServiceCall(1000 + idle + 1);  // keys left: the firmware just has not read them yet
  keysLeft = false;
  // Exactly the allowed wait is still accepted, even with no keys left; the boot ends one
  // microsecond later.
  watch.countServiceCall(1000 + idle);
  try {
    watch.countServiceCall(1000 + idle + 1);
    ADD_FAILURE() << "the wait went on";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::KeyWait);
  }

  // The same wait on the boot-failure screen: nothing could be booted.
  BootWatch failed(BootLimits{});
  // No key callback is given here, and the wait still ends the boot. The failure text on the
  // screen changes the reported kind from KeyWait to NoBootDevice.
  failed.observe({"screen", 5, {{"text", BootWatch::kBootFailureText}}, ""});
  EXPECT_TRUE(failed.failureScreenShown());
  try {
    failed.countServiceCall(5 + idle + 1);
    ADD_FAILURE() << "the failure screen waited on";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::NoBootDevice);
  }
}

// Idle without looking for a key is no key wait: an image stuck in a loop of
// stalls runs on into the virtual-time limit, whose error names the image.
TEST(BootWatchTest, AnIdleFirmwareThatLooksForNoKeyRunsIntoTheTimeLimit) {
  const uint64_t idle = BootWatch::kIdleKeyWaitUs;
  uint64_t looks = 0;
  // Twice the idle time leaves room to pass the idle wait first and the virtual-time limit only
  // later.
  BootWatch watch(BootLimits{.virtualTimeUs = 2 * idle, .serviceCalls = 100}, [] { return false; });
  watch.setInputLooks([&looks] { return looks; });
  watch.setRunningImageNamer([] { return std::string("FvFile(menu)"); });
  watch.observe({"image-load", 1000, nlohmann::json::object(), ""});
  // Past the idle wait with no keys left, yet nothing is thrown, because the count of looks is
  // still 0.
  watch.countServiceCall(1000 + idle + 1);
  try {
    watch.countServiceCall(2 * idle + 1);
    ADD_FAILURE() << "the boot went on past its limit";
  } catch (const BootEnd& end) {
    EXPECT_EQ(end.kind, BootEnd::Kind::Error);
    EXPECT_NE(end.detail.find("in FvFile(menu), which had not returned"), std::string::npos) << end.detail;
  }

  BootWatch polling(BootLimits{}, [] { return false; });
  polling.setInputLooks([&looks] { return looks; });
  polling.observe({"screen", 1000, nlohmann::json::object(), ""});
  // One look for a key after the screen event is enough to turn the same idle time into a key
  // wait.
  ++looks;
  EXPECT_THROW(polling.countServiceCall(1000 + idle + 1), BootEnd);
}

}  // namespace
}  // namespace qx::host
