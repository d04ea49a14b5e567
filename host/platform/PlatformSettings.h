#pragma once
// The machine's dynamic platform settings, served through PCD_PROTOCOL (by
// token number) and EFI_PCD_PROTOCOL (by token space and number). Each
// power-on starts from the description's values; Set changes them for that
// power-on only and is recorded as "setting-write" {name, token,
// token_space?, width, value | size, status}.
//
// Get of a token the machine lacks answers 0, FALSE or NULL (and GetSize 0),
// as the settings protocols leave a missing token to the caller. Set answers
// EFI_NOT_FOUND for a missing token and EFI_INVALID_PARAMETER for a value of
// another width or, for a pointer setting, a buffer above its maximum size
// (the size it has in the description; *SizeOfBuffer then tells it).
//
// Every call reaches the settings of the running power-on (the object
// Firmware::keep holds newest). Each object has its own copy of both tables,
// so a test that replaces a member for its own power-on changes no other.

#include <uefi/Protocol/Pcd.h>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "host/machine/MachineSetting.h"

namespace qx::host {

class Firmware;

class PlatformSettings {
 public:
  PlatformSettings(Firmware& firmware, const std::vector<MachineSetting>& settings);
  PlatformSettings(const PlatformSettings&) = delete;
  PlatformSettings& operator=(const PlatformSettings&) = delete;

  // Installs both protocols on one new handle.
  void install();

  // tokenSpace nullptr: the settings known by token number alone.
  uint64_t getNumber(const EFI_GUID* tokenSpace, UINTN token, size_t bytes) const;
  void* getPointer(const EFI_GUID* tokenSpace, UINTN token);
  size_t size(const EFI_GUID* tokenSpace, UINTN token) const;
  bool getBoolean(const EFI_GUID* tokenSpace, UINTN token) const { return getNumber(tokenSpace, token, 1) != 0; }

  EFI_STATUS setNumber(const EFI_GUID* tokenSpace, UINTN token, MachineSetting::Width width, uint64_t value);
  EFI_STATUS setPointer(const EFI_GUID* tokenSpace, UINTN token, UINTN* sizeOfBuffer, const void* buffer);

  EFI_STATUS callbackOnSet(const EFI_GUID* tokenSpace, UINTN token, PCD_PROTOCOL_CALLBACK callback);
  EFI_STATUS cancelCallback(const EFI_GUID* tokenSpace, UINTN token, PCD_PROTOCOL_CALLBACK callback);
  // The token after *token in the space (0 starts); 0 after the last one.
  EFI_STATUS nextToken(const EFI_GUID* tokenSpace, UINTN* token) const;
  // The token space after *guid (NULL starts); NULL after the last one.
  EFI_STATUS nextTokenSpace(const EFI_GUID** guid) const;

  PCD_PROTOCOL* pcdProtocol() { return &pcd_; }
  EFI_PCD_PROTOCOL* efiPcdProtocol() { return &efiPcd_; }

 private:
  struct Entry {
    MachineSetting setting;
    size_t maxSize = 0;  // pointer settings
  };
  struct Callback {
    std::optional<EFI_GUID> tokenSpace;
    UINTN token;
    PCD_PROTOCOL_CALLBACK function;
  };

  const Entry* find(const EFI_GUID* tokenSpace, UINTN token) const;
  Entry* find(const EFI_GUID* tokenSpace, UINTN token);
  void recordWrite(const Entry* entry, const EFI_GUID* tokenSpace, UINTN token, nlohmann::json value,
                   EFI_STATUS status);
  void notify(Entry& entry, const EFI_GUID* tokenSpace, UINTN token);

  Firmware& firmware_;
  std::vector<Entry> entries_;
  std::vector<Callback> callbacks_;
  PCD_PROTOCOL pcd_;
  EFI_PCD_PROTOCOL efiPcd_;
};

// Size in bytes of a setting of this width (a pointer setting: 0, its size varies).
size_t settingWidthBytes(MachineSetting::Width width);

}  // namespace qx::host
