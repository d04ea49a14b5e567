#include "host/platform/PlatformSettings.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/core/Firmware.h"
#include "host/machine/Timeline.h"

namespace qx::host {

using Width = MachineSetting::Width;

size_t settingWidthBytes(Width width) {
  switch (width) {
    case Width::Boolean:
    case Width::Uint8: return 1;
    case Width::Uint16: return 2;
    case Width::Uint32: return 4;
    case Width::Uint64: return 8;
    case Width::Pointer: return 0;
  }
  return 0;
}

namespace {

// The settings protocols have no This: the thunks serve the running power-on's settings.
PlatformSettings& byNumber() {
  void* interface = nullptr;
  Firmware::enter().handles().locateProtocol(&gPcdProtocolGuid, nullptr, &interface);
  if (interface == nullptr) throw std::logic_error("the settings protocol is gone");
  return *static_cast<PlatformSettings::PcdInterface*>(interface)->owner;
}

PlatformSettings& bySpace() {
  void* interface = nullptr;
  Firmware::enter().handles().locateProtocol(&gEfiPcdProtocolGuid, nullptr, &interface);
  if (interface == nullptr) throw std::logic_error("the settings protocol is gone");
  return *static_cast<PlatformSettings::EfiPcdInterface*>(interface)->owner;
}

VOID EFIAPI setSku(UINTN) {}

UINT8 EFIAPI get8(UINTN token) { return static_cast<UINT8>(byNumber().getNumber(nullptr, token, 1)); }
UINT16 EFIAPI get16(UINTN token) { return static_cast<UINT16>(byNumber().getNumber(nullptr, token, 2)); }
UINT32 EFIAPI get32(UINTN token) { return static_cast<UINT32>(byNumber().getNumber(nullptr, token, 4)); }
UINT64 EFIAPI get64(UINTN token) { return byNumber().getNumber(nullptr, token, 8); }
VOID* EFIAPI getPtr(UINTN token) { return byNumber().getPointer(nullptr, token); }
BOOLEAN EFIAPI getBool(UINTN token) { return byNumber().getBoolean(nullptr, token) ? TRUE : FALSE; }
UINTN EFIAPI getSize(UINTN token) { return byNumber().size(nullptr, token); }

UINT8 EFIAPI get8Ex(const EFI_GUID* guid, UINTN token) { return static_cast<UINT8>(byNumber().getNumber(guid, token, 1)); }
UINT16 EFIAPI get16Ex(const EFI_GUID* guid, UINTN token) {
  return static_cast<UINT16>(byNumber().getNumber(guid, token, 2));
}
UINT32 EFIAPI get32Ex(const EFI_GUID* guid, UINTN token) {
  return static_cast<UINT32>(byNumber().getNumber(guid, token, 4));
}
UINT64 EFIAPI get64Ex(const EFI_GUID* guid, UINTN token) { return byNumber().getNumber(guid, token, 8); }
VOID* EFIAPI getPtrEx(const EFI_GUID* guid, UINTN token) { return byNumber().getPointer(guid, token); }
BOOLEAN EFIAPI getBoolEx(const EFI_GUID* guid, UINTN token) { return byNumber().getBoolean(guid, token) ? TRUE : FALSE; }
UINTN EFIAPI getSizeEx(const EFI_GUID* guid, UINTN token) { return byNumber().size(guid, token); }

EFI_STATUS EFIAPI set8(UINTN token, UINT8 value) { return byNumber().setNumber(nullptr, token, Width::Uint8, value); }
EFI_STATUS EFIAPI set16(UINTN token, UINT16 value) { return byNumber().setNumber(nullptr, token, Width::Uint16, value); }
EFI_STATUS EFIAPI set32(UINTN token, UINT32 value) { return byNumber().setNumber(nullptr, token, Width::Uint32, value); }
EFI_STATUS EFIAPI set64(UINTN token, UINT64 value) { return byNumber().setNumber(nullptr, token, Width::Uint64, value); }
EFI_STATUS EFIAPI setPtr(UINTN token, UINTN* size, VOID* buffer) { return byNumber().setPointer(nullptr, token, size, buffer); }
EFI_STATUS EFIAPI setBool(UINTN token, BOOLEAN value) {
  return byNumber().setNumber(nullptr, token, Width::Boolean, value != FALSE);
}

EFI_STATUS EFIAPI set8Ex(const EFI_GUID* guid, UINTN token, UINT8 value) {
  return byNumber().setNumber(guid, token, Width::Uint8, value);
}
EFI_STATUS EFIAPI set16Ex(const EFI_GUID* guid, UINTN token, UINT16 value) {
  return byNumber().setNumber(guid, token, Width::Uint16, value);
}
EFI_STATUS EFIAPI set32Ex(const EFI_GUID* guid, UINTN token, UINT32 value) {
  return byNumber().setNumber(guid, token, Width::Uint32, value);
}
EFI_STATUS EFIAPI set64Ex(const EFI_GUID* guid, UINTN token, UINT64 value) {
  return byNumber().setNumber(guid, token, Width::Uint64, value);
}
EFI_STATUS EFIAPI setPtrEx(const EFI_GUID* guid, UINTN token, UINTN* size, VOID* buffer) {
  return byNumber().setPointer(guid, token, size, buffer);
}
EFI_STATUS EFIAPI setBoolEx(const EFI_GUID* guid, UINTN token, BOOLEAN value) {
  return byNumber().setNumber(guid, token, Width::Boolean, value != FALSE);
}

EFI_STATUS EFIAPI pcdCallbackOnSet(const EFI_GUID* guid, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  return byNumber().callbackOnSet(guid, token, callback);
}
EFI_STATUS EFIAPI pcdCancelCallback(const EFI_GUID* guid, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  return byNumber().cancelCallback(guid, token, callback);
}
EFI_STATUS EFIAPI getNextToken(const EFI_GUID* guid, UINTN* token) { return byNumber().nextToken(guid, token); }
EFI_STATUS EFIAPI getNextTokenSpace(const EFI_GUID** guid) { return byNumber().nextTokenSpace(guid); }

// EFI_PCD_PROTOCOL: everything by token space.
UINT8 EFIAPI efiGet8(const EFI_GUID* guid, UINTN token) { return static_cast<UINT8>(bySpace().getNumber(guid, token, 1)); }
UINT16 EFIAPI efiGet16(const EFI_GUID* guid, UINTN token) {
  return static_cast<UINT16>(bySpace().getNumber(guid, token, 2));
}
UINT32 EFIAPI efiGet32(const EFI_GUID* guid, UINTN token) {
  return static_cast<UINT32>(bySpace().getNumber(guid, token, 4));
}
UINT64 EFIAPI efiGet64(const EFI_GUID* guid, UINTN token) { return bySpace().getNumber(guid, token, 8); }
VOID* EFIAPI efiGetPtr(const EFI_GUID* guid, UINTN token) { return bySpace().getPointer(guid, token); }
BOOLEAN EFIAPI efiGetBool(const EFI_GUID* guid, UINTN token) { return bySpace().getBoolean(guid, token) ? TRUE : FALSE; }
UINTN EFIAPI efiGetSize(const EFI_GUID* guid, UINTN token) { return bySpace().size(guid, token); }
EFI_STATUS EFIAPI efiSet8(const EFI_GUID* guid, UINTN token, UINT8 value) {
  return bySpace().setNumber(guid, token, Width::Uint8, value);
}
EFI_STATUS EFIAPI efiSet16(const EFI_GUID* guid, UINTN token, UINT16 value) {
  return bySpace().setNumber(guid, token, Width::Uint16, value);
}
EFI_STATUS EFIAPI efiSet32(const EFI_GUID* guid, UINTN token, UINT32 value) {
  return bySpace().setNumber(guid, token, Width::Uint32, value);
}
EFI_STATUS EFIAPI efiSet64(const EFI_GUID* guid, UINTN token, UINT64 value) {
  return bySpace().setNumber(guid, token, Width::Uint64, value);
}
EFI_STATUS EFIAPI efiSetPtr(const EFI_GUID* guid, UINTN token, UINTN* size, VOID* buffer) {
  return bySpace().setPointer(guid, token, size, buffer);
}
EFI_STATUS EFIAPI efiSetBool(const EFI_GUID* guid, UINTN token, BOOLEAN value) {
  return bySpace().setNumber(guid, token, Width::Boolean, value != FALSE);
}
EFI_STATUS EFIAPI efiCallbackOnSet(const EFI_GUID* guid, UINTN token, EFI_PCD_PROTOCOL_CALLBACK callback) {
  return bySpace().callbackOnSet(guid, token, callback);
}
EFI_STATUS EFIAPI efiCancelCallback(const EFI_GUID* guid, UINTN token, EFI_PCD_PROTOCOL_CALLBACK callback) {
  return bySpace().cancelCallback(guid, token, callback);
}
EFI_STATUS EFIAPI efiGetNextToken(const EFI_GUID* guid, UINTN* token) { return bySpace().nextToken(guid, token); }
EFI_STATUS EFIAPI efiGetNextTokenSpace(const EFI_GUID** guid) { return bySpace().nextTokenSpace(guid); }

bool sameSpace(const std::optional<EFI_GUID>& space, const EFI_GUID* wanted) {
  return wanted == nullptr ? !space.has_value() : space.has_value() && *space == *wanted;
}

uint64_t maskTo(uint64_t value, size_t bytes) { return bytes >= 8 ? value : value & ((uint64_t{1} << (bytes * 8)) - 1); }

}  // namespace

PlatformSettings::PlatformSettings(Firmware& firmware, const std::vector<MachineSetting>& settings)
    : firmware_(firmware),
      pcd_{PCD_PROTOCOL{setSku, get8, get16, get32, get64, getPtr, getBool, getSize,
                        get8Ex, get16Ex, get32Ex, get64Ex, getPtrEx, getBoolEx, getSizeEx,
                        set8, set16, set32, set64, setPtr, setBool,
                        set8Ex, set16Ex, set32Ex, set64Ex, setPtrEx, setBoolEx,
                        pcdCallbackOnSet, pcdCancelCallback, getNextToken, getNextTokenSpace},
           this},
      efiPcd_{EFI_PCD_PROTOCOL{setSku, efiGet8, efiGet16, efiGet32, efiGet64, efiGetPtr, efiGetBool, efiGetSize,
                               efiSet8, efiSet16, efiSet32, efiSet64, efiSetPtr, efiSetBool,
                               efiCallbackOnSet, efiCancelCallback, efiGetNextToken, efiGetNextTokenSpace},
              this} {
  for (const MachineSetting& setting : settings) {
    Entry entry{setting, setting.buffer.size()};
    // A later entry for the same token wins, as a later JSON member would.
    std::erase_if(entries_, [&](const Entry& existing) {
      return existing.setting.token == setting.token && existing.setting.tokenSpace == setting.tokenSpace;
    });
    entries_.push_back(std::move(entry));
  }
  // Reserved so that pointer settings keep their address for the power-on.
  for (Entry& entry : entries_) entry.setting.buffer.reserve(std::max<size_t>(entry.maxSize, 1));
}

void PlatformSettings::install() {
  EFI_HANDLE handle = nullptr;
  firmware_.handles().installProtocol(&handle, gPcdProtocolGuid, &pcd_);
  firmware_.handles().installProtocol(&handle, gEfiPcdProtocolGuid, &efiPcd_);
}

const PlatformSettings::Entry* PlatformSettings::find(const EFI_GUID* tokenSpace, UINTN token) const {
  for (const Entry& entry : entries_) {
    if (entry.setting.token == token && sameSpace(entry.setting.tokenSpace, tokenSpace)) return &entry;
  }
  return nullptr;
}

PlatformSettings::Entry* PlatformSettings::find(const EFI_GUID* tokenSpace, UINTN token) {
  return const_cast<Entry*>(std::as_const(*this).find(tokenSpace, token));
}

uint64_t PlatformSettings::getNumber(const EFI_GUID* tokenSpace, UINTN token, size_t bytes) const {
  const Entry* entry = find(tokenSpace, token);
  if (entry == nullptr || entry->setting.width == Width::Pointer) return 0;
  return maskTo(entry->setting.number, bytes);
}

void* PlatformSettings::getPointer(const EFI_GUID* tokenSpace, UINTN token) {
  Entry* entry = find(tokenSpace, token);
  if (entry == nullptr || entry->setting.width != Width::Pointer) return nullptr;
  return entry->setting.buffer.data();
}

size_t PlatformSettings::size(const EFI_GUID* tokenSpace, UINTN token) const {
  const Entry* entry = find(tokenSpace, token);
  if (entry == nullptr) return 0;
  return entry->setting.width == Width::Pointer ? entry->setting.buffer.size() : settingWidthBytes(entry->setting.width);
}

void PlatformSettings::recordWrite(const Entry* entry, const EFI_GUID* tokenSpace, UINTN token, nlohmann::json value,
                                   EFI_STATUS status) {
  nlohmann::json fields = {{"token", token}, {"status", statusName(status)}};
  std::string name = entry != nullptr ? entry->setting.name : std::string();
  if (!name.empty()) fields["name"] = name;
  if (tokenSpace != nullptr) fields["token_space"] = guidToText(*tokenSpace);
  std::string summary = (name.empty() ? "token " + std::to_string(token) : name) + " = " + value.dump() + " " +
                        statusName(status);
  fields.update(value.is_object() ? value : nlohmann::json{{"value", value}});
  firmware_.timeline().record("setting-write", std::move(fields), std::move(summary));
}

void PlatformSettings::notify(Entry& entry, const EFI_GUID* tokenSpace, UINTN token) {
  // Copied: a callback may cancel itself.
  const std::vector<Callback> callbacks = callbacks_;
  for (const Callback& callback : callbacks) {
    if (callback.token != token || !sameSpace(callback.tokenSpace, tokenSpace)) continue;
    void* data = entry.setting.width == Width::Pointer ? static_cast<void*>(entry.setting.buffer.data())
                                                       : static_cast<void*>(&entry.setting.number);
    const size_t bytes = size(tokenSpace, token);
    callback.function(tokenSpace, token, data, bytes);
  }
}

EFI_STATUS PlatformSettings::setNumber(const EFI_GUID* tokenSpace, UINTN token, Width width, uint64_t value) {
  Entry* entry = find(tokenSpace, token);
  EFI_STATUS status = EFI_SUCCESS;
  if (entry == nullptr) {
    status = EFI_NOT_FOUND;
  } else if (settingWidthBytes(entry->setting.width) != settingWidthBytes(width) ||
             entry->setting.width == Width::Pointer) {
    status = EFI_INVALID_PARAMETER;
  }
  const nlohmann::json shown = width == Width::Boolean ? nlohmann::json(value != 0) : nlohmann::json(value);
  if (status == EFI_SUCCESS) entry->setting.number = entry->setting.width == Width::Boolean ? (value != 0) : value;
  recordWrite(entry, tokenSpace, token, shown, status);
  if (status == EFI_SUCCESS) notify(*entry, tokenSpace, token);
  return status;
}

EFI_STATUS PlatformSettings::setPointer(const EFI_GUID* tokenSpace, UINTN token, UINTN* sizeOfBuffer,
                                        const void* buffer) {
  if (sizeOfBuffer == nullptr || (buffer == nullptr && *sizeOfBuffer != 0)) return EFI_INVALID_PARAMETER;
  Entry* entry = find(tokenSpace, token);
  EFI_STATUS status = EFI_SUCCESS;
  if (entry == nullptr) {
    status = EFI_NOT_FOUND;
  } else if (entry->setting.width != Width::Pointer) {
    status = EFI_INVALID_PARAMETER;
  } else if (*sizeOfBuffer > entry->maxSize) {
    *sizeOfBuffer = entry->maxSize;
    status = EFI_INVALID_PARAMETER;
  }
  const size_t requested = *sizeOfBuffer;
  if (status == EFI_SUCCESS) {
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Within the reserved capacity, so the buffer GetPtr handed out stays valid.
    entry->setting.buffer.assign(bytes, bytes + requested);
  }
  recordWrite(entry, tokenSpace, token, nlohmann::json{{"size", requested}}, status);
  if (status == EFI_SUCCESS) notify(*entry, tokenSpace, token);
  return status;
}

EFI_STATUS PlatformSettings::callbackOnSet(const EFI_GUID* tokenSpace, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  if (callback == nullptr) return EFI_INVALID_PARAMETER;
  if (find(tokenSpace, token) == nullptr) return EFI_NOT_FOUND;
  std::optional<EFI_GUID> space;
  if (tokenSpace != nullptr) space = *tokenSpace;
  callbacks_.push_back(Callback{space, token, callback});
  return EFI_SUCCESS;
}

EFI_STATUS PlatformSettings::cancelCallback(const EFI_GUID* tokenSpace, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  auto found = std::find_if(callbacks_.begin(), callbacks_.end(), [&](const Callback& registered) {
    return registered.token == token && registered.function == callback && sameSpace(registered.tokenSpace, tokenSpace);
  });
  if (found == callbacks_.end()) return EFI_INVALID_PARAMETER;
  callbacks_.erase(found);
  return EFI_SUCCESS;
}

EFI_STATUS PlatformSettings::nextToken(const EFI_GUID* tokenSpace, UINTN* token) const {
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  std::set<UINTN> tokens;
  for (const Entry& entry : entries_) {
    if (sameSpace(entry.setting.tokenSpace, tokenSpace)) tokens.insert(entry.setting.token);
  }
  if (*token != 0 && tokens.count(*token) == 0) return EFI_NOT_FOUND;
  auto next = tokens.upper_bound(*token);
  *token = next == tokens.end() ? 0 : *next;
  return EFI_SUCCESS;
}

EFI_STATUS PlatformSettings::nextTokenSpace(const EFI_GUID** guid) const {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<const EFI_GUID*> spaces;
  for (const Entry& entry : entries_) {
    if (!entry.setting.tokenSpace) continue;
    const EFI_GUID* space = &*entry.setting.tokenSpace;
    if (std::none_of(spaces.begin(), spaces.end(), [&](const EFI_GUID* seen) { return *seen == *space; })) {
      spaces.push_back(space);
    }
  }
  if (*guid == nullptr) {
    *guid = spaces.empty() ? nullptr : spaces.front();
    return EFI_SUCCESS;
  }
  auto current = std::find_if(spaces.begin(), spaces.end(), [&](const EFI_GUID* space) { return *space == **guid; });
  if (current == spaces.end()) return EFI_NOT_FOUND;
  ++current;
  *guid = current == spaces.end() ? nullptr : *current;
  return EFI_SUCCESS;
}

}  // namespace qx::host
