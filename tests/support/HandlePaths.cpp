/*
 * Turns device paths into text and searches the handle database by comparing that text, so tests
 * can name handles by readable paths instead of pointers.
 */
#include "tests/support/HandlePaths.h"

#include "host/devicepath/DevicePathText.h"

namespace qx::test {

std::string handlePathText(const host::HandleDatabase& handles, EFI_HANDLE handle) {
  auto* path = static_cast<EFI_DEVICE_PATH_PROTOCOL*>(handles.find(handle, gEfiDevicePathProtocolGuid));
  return path != nullptr ? host::devicePathToText(path, 4096) : "<no path>";
}

std::vector<std::string> pathsWith(const host::HandleDatabase& handles, const EFI_GUID& protocol) {
  std::vector<std::string> paths;
  for (EFI_HANDLE handle : handles.handlesWith(protocol)) paths.push_back(handlePathText(handles, handle));
  return paths;
}

EFI_HANDLE handleAtPath(const host::HandleDatabase& handles, const std::string& text) {
  // Parsing the text and printing it again gives it the spelling handlePathText produces, so a
  // plain string comparison is enough.
  const std::string wanted = host::devicePathToText(host::devicePathFromText(text));
  for (EFI_HANDLE handle : handles.allHandles()) {
    // Handles without a path are skipped; the first match in the database's order wins.
    if (handles.find(handle, gEfiDevicePathProtocolGuid) != nullptr && handlePathText(handles, handle) == wanted) {
      return handle;
    }
  }
  return nullptr;
}

}  // namespace qx::test
