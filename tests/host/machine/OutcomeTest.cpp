/*
 * Checks how a run's outcome, a JSON value made by the `outcome` factories, becomes a process exit
 * code and a one-line description. Both readers are also given values that hold no usable kind, so
 * each must have a fallback.
 */
#include "host/machine/Outcome.h"

#include <gtest/gtest.h>

namespace qx::host {
namespace {

TEST(OutcomeTest, ExitCodesFollowTheFinalKind) {
  // The last two values have no text as their kind: one is null, the other holds a number. Both
  // must give 1, the code of an error.
  const std::vector<std::pair<nlohmann::json, int>> cases{
      {outcome::osLoader("Boot0001", "PciRoot(0x0)", 10), 0},
      {outcome::ended(outcome::kNoBootDevice, "nothing booted", 10), 2},
      {outcome::ended(outcome::kResetLimit, "3 power-ons", 10), 3},
      {outcome::ended(outcome::kKeyWait, "no key left", 10), 4},
      {outcome::ended(outcome::kShutdown, "ResetSystem shutdown", 10), 5},
      {outcome::ended(outcome::kError, "internal", 10), 1},
      {outcome::reset("cold", 10), 1},  // a run never ends on a plain reset
      {nlohmann::json(), 1},
      {nlohmann::json{{"kind", 7}}, 1},
  };
  for (const auto& [value, code] : cases) EXPECT_EQ(outcome::exitCode(value), code) << value.dump();
}

TEST(OutcomeTest, DescriptionNamesOptionPathAndTime) {
  // Microseconds print as milliseconds with three decimals, so 2500 reads 2.500.
  EXPECT_EQ(outcome::describe(outcome::osLoader("Boot0002", "PciRoot(0x0)/\\a.efi", 2500)),
            "os-loader: Boot0002 from PciRoot(0x0)/\\a.efi after 2.500 ms");
  EXPECT_EQ(outcome::describe(outcome::ended(outcome::kKeyWait, "no key left", 0)),
            "key-wait: no key left after 0.000 ms");
  EXPECT_EQ(outcome::describe(outcome::reset("warm", 1000)), "reset: warm reset after 1.000 ms");
  EXPECT_EQ(outcome::describe(nlohmann::json::object()), "error: the boot ended without an outcome");
}

}  // namespace
}  // namespace qx::host
