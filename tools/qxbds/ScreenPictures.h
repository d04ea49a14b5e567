#pragma once
// `qxbds boot --screen FILE.png` and `--screens DIR`: the screens of a run as
// PNG pictures.

#include <filesystem>
#include <vector>

#include "host/console/ScreenSnapshot.h"

namespace qx::tools {

// Whether --screen names a picture rather than a text file.
bool isPicturePath(const std::filesystem::path& path);

// Writes one screen as a PNG picture; false (with a message on standard
// error) when it cannot.
bool writeScreenPicture(const host::ScreenSnapshot& screen, const std::filesystem::path& path);

// Writes screen-001.png, screen-002.png, ... into `directory` (made when
// missing), one per screen in order.
bool writeScreenPictures(const std::vector<host::ScreenSnapshot>& screens, const std::filesystem::path& directory);

}  // namespace qx::tools
