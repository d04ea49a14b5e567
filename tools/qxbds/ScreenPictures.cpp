/*
 * Turns kept screens into PNG files, the directory form handing its screens one by one to the
 * single-picture form and stopping at the first that fails, with the pictures already written left
 * in place.
 */
#include "tools/qxbds/ScreenPictures.h"

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

#include "host/common/AsciiText.h"
#include "host/console/ScreenPicture.h"

namespace qx::tools {

bool isPicturePath(const std::filesystem::path& path) {
  return host::equalsIgnoringCase(path.extension().string(), ".png");
}

bool writeScreenPicture(const host::ScreenSnapshot& screen, const std::filesystem::path& path) {
  std::string error;
  // Failure arrives either as a false return or as a thrown std::runtime_error; both end in the
  // one message below.
  try {
    if (host::writePng(host::drawScreen(screen), path, error)) return true;
  } catch (const std::runtime_error& failure) {
    error = failure.what();
  }
  std::cerr << "qxbds: cannot write the screen picture " << path.string() << ": " << error << "\n";
  return false;
}

bool writeScreenPictures(const std::vector<host::ScreenSnapshot>& screens, const std::filesystem::path& directory) {
  std::error_code error;
  std::filesystem::create_directories(directory, error);
  if (error) {
    std::cerr << "qxbds: cannot make " << directory.string() << ": " << error.message() << "\n";
    return false;
  }
  for (size_t index = 0; index < screens.size(); ++index) {
    char name[32];
    // Three digits are the least width: index 0 gives screen-001.png and index 999 gives
    // screen-1000.png.
    std::snprintf(name, sizeof name, "screen-%03zu.png", index + 1);
    if (!writeScreenPicture(screens[index], directory / name)) return false;
  }
  return true;
}

}  // namespace qx::tools
