#pragma once
// A driver test machine whose firmware context holds the HII database and
// string protocols, as the image entry point leaves it.

#include <string_view>

#include "tests/support/DriverFixture.h"

namespace qx::test {

class HiiStringsFixture : public DriverFixture {
 protected:
  HiiStringsFixture();
  ~HiiStringsFixture() override;

  // Stores PlatformLang as the firmware keeps it: ASCII with its NUL.
  void setPlatformLang(std::string_view language);
};

// A driver string as UTF-16 (or "<null>"), freed.
std::u16string takeString(CHAR16* string);

}  // namespace qx::test
