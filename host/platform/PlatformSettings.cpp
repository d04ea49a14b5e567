/*
 * Serves the machine's settings through two protocol tables whose functions carry no object
 * pointer. Each table function finds the running power-on's PlatformSettings through serve and
 * passes on its arguments, with a null token space for the calls that take a token alone. The
 * object keeps one entry per token space and token; the set of entries is fixed by the
 * constructor, and Set changes only their values. A Set checks the entry, stores the value,
 * records the attempt on the timeline and, if it succeeded, runs the callbacks registered for that
 * token.
 */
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

// Boolean and Uint8 share the size 1, so setNumber, which compares sizes, takes a set8 on a
// Boolean setting and a setBool on a Uint8 one.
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

// The settings protocols have no This: the calls serve the running
// power-on's settings, and a machine without them answers as for a missing token.
template <typename Result, typename Call>
Result serve(Result missing, Call call) {
  // Looked up on each call and not remembered, so a table pointer that outlives its power-on never
  // leads to an old object through here.
  PlatformSettings* settings = Firmware::enter().kept<PlatformSettings>();
  return settings == nullptr ? missing : call(*settings);
}

// The SKU is ignored: an entry holds a single value, whatever SKU is chosen.
VOID EFIAPI setSku(UINTN) {}

// The 1 is the number of low bytes to keep, not a check of the setting's width: a Uint32 setting
// of 0x1234 read here gives 0x34.
UINT8 EFIAPI get8(UINTN token) {
  return serve<UINT8>(0, [&](PlatformSettings& s) { return static_cast<UINT8>(s.getNumber(nullptr, token, 1)); });
}
UINT16 EFIAPI get16(UINTN token) {
  return serve<UINT16>(0, [&](PlatformSettings& s) { return static_cast<UINT16>(s.getNumber(nullptr, token, 2)); });
}
UINT32 EFIAPI get32(UINTN token) {
  return serve<UINT32>(0, [&](PlatformSettings& s) { return static_cast<UINT32>(s.getNumber(nullptr, token, 4)); });
}
UINT64 EFIAPI get64(UINTN token) {
  return serve<UINT64>(0, [&](PlatformSettings& s) { return static_cast<UINT64>(s.getNumber(nullptr, token, 8)); });
}
// Hands out the setting's own buffer and not a copy, so a later setPtr shows through a pointer the
// caller already holds.
VOID* EFIAPI getPtr(UINTN token) {
  return serve<VOID*>(nullptr, [&](PlatformSettings& s) { return s.getPointer(nullptr, token); });
}
BOOLEAN EFIAPI getBool(UINTN token) {
  return serve<BOOLEAN>(FALSE,
                        [&](PlatformSettings& s) -> BOOLEAN { return s.getBoolean(nullptr, token) ? TRUE : FALSE; });
}
UINTN EFIAPI getSize(UINTN token) {
  return serve<UINTN>(0, [&](PlatformSettings& s) -> UINTN { return s.size(nullptr, token); });
}
// A null guid is not refused: it selects the settings without a token space, the same ones get8
// reads.
UINT8 EFIAPI get8Ex(const EFI_GUID* guid, UINTN token) {
  return serve<UINT8>(0, [&](PlatformSettings& s) { return static_cast<UINT8>(s.getNumber(guid, token, 1)); });
}
UINT16 EFIAPI get16Ex(const EFI_GUID* guid, UINTN token) {
  return serve<UINT16>(0, [&](PlatformSettings& s) { return static_cast<UINT16>(s.getNumber(guid, token, 2)); });
}
UINT32 EFIAPI get32Ex(const EFI_GUID* guid, UINTN token) {
  return serve<UINT32>(0, [&](PlatformSettings& s) { return static_cast<UINT32>(s.getNumber(guid, token, 4)); });
}
UINT64 EFIAPI get64Ex(const EFI_GUID* guid, UINTN token) {
  return serve<UINT64>(0, [&](PlatformSettings& s) { return static_cast<UINT64>(s.getNumber(guid, token, 8)); });
}
VOID* EFIAPI getExPtr(const EFI_GUID* guid, UINTN token) {
  return serve<VOID*>(nullptr, [&](PlatformSettings& s) { return s.getPointer(guid, token); });
}
BOOLEAN EFIAPI getExBool(const EFI_GUID* guid, UINTN token) {
  return serve<BOOLEAN>(FALSE,
                        [&](PlatformSettings& s) -> BOOLEAN { return s.getBoolean(guid, token) ? TRUE : FALSE; });
}
UINTN EFIAPI getExSize(const EFI_GUID* guid, UINTN token) {
  return serve<UINTN>(0, [&](PlatformSettings& s) -> UINTN { return s.size(guid, token); });
}
EFI_STATUS EFIAPI set8(UINTN token, UINT8 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(nullptr, token, Width::Uint8, value); });
}
EFI_STATUS EFIAPI set16(UINTN token, UINT16 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(nullptr, token, Width::Uint16, value); });
}
EFI_STATUS EFIAPI set32(UINTN token, UINT32 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(nullptr, token, Width::Uint32, value); });
}
EFI_STATUS EFIAPI set64(UINTN token, UINT64 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(nullptr, token, Width::Uint64, value); });
}
EFI_STATUS EFIAPI setPtr(UINTN token, UINTN* size, VOID* buffer) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setPointer(nullptr, token, size, buffer); });
}
// The comparison with FALSE turns every nonzero BOOLEAN into 1, so a Uint8 setting written this
// way holds 0 or 1 too.
EFI_STATUS EFIAPI setBool(UINTN token, BOOLEAN value) {
  return serve<EFI_STATUS>(
      EFI_NOT_FOUND, [&](PlatformSettings& s) { return s.setNumber(nullptr, token, Width::Boolean, value != FALSE); });
}
EFI_STATUS EFIAPI setEx8(const EFI_GUID* guid, UINTN token, UINT8 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(guid, token, Width::Uint8, value); });
}
EFI_STATUS EFIAPI setEx16(const EFI_GUID* guid, UINTN token, UINT16 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(guid, token, Width::Uint16, value); });
}
EFI_STATUS EFIAPI setEx32(const EFI_GUID* guid, UINTN token, UINT32 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(guid, token, Width::Uint32, value); });
}
EFI_STATUS EFIAPI setEx64(const EFI_GUID* guid, UINTN token, UINT64 value) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND,
                           [&](PlatformSettings& s) { return s.setNumber(guid, token, Width::Uint64, value); });
}
EFI_STATUS EFIAPI setExPtr(const EFI_GUID* guid, UINTN token, UINTN* size, VOID* buffer) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND, [&](PlatformSettings& s) { return s.setPointer(guid, token, size, buffer); });
}
EFI_STATUS EFIAPI setExBool(const EFI_GUID* guid, UINTN token, BOOLEAN value) {
  return serve<EFI_STATUS>(
      EFI_NOT_FOUND, [&](PlatformSettings& s) { return s.setNumber(guid, token, Width::Boolean, value != FALSE); });
}
EFI_STATUS EFIAPI pcdCallbackOnSet(const EFI_GUID* guid, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND, [&](PlatformSettings& s) { return s.callbackOnSet(guid, token, callback); });
}
// Without settings this answers EFI_INVALID_PARAMETER, unlike the setters, because cancelCallback
// gives the same status for a callback that was never registered.
EFI_STATUS EFIAPI pcdCancelCallback(const EFI_GUID* guid, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  return serve<EFI_STATUS>(EFI_INVALID_PARAMETER,
                           [&](PlatformSettings& s) { return s.cancelCallback(guid, token, callback); });
}
EFI_STATUS EFIAPI getNextToken(const EFI_GUID* guid, UINTN* token) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND, [&](PlatformSettings& s) { return s.nextToken(guid, token); });
}
EFI_STATUS EFIAPI getNextTokenSpace(const EFI_GUID** guid) {
  return serve<EFI_STATUS>(EFI_NOT_FOUND, [&](PlatformSettings& s) { return s.nextTokenSpace(guid); });
}

// Both tables share the calls: EFI_PCD_PROTOCOL's are the by-token-space ones.
const PCD_PROTOCOL kPcdProtocol{setSku,
                                get8,
                                get16,
                                get32,
                                get64,
                                getPtr,
                                getBool,
                                getSize,
                                get8Ex,
                                get16Ex,
                                get32Ex,
                                get64Ex,
                                getExPtr,
                                getExBool,
                                getExSize,
                                set8,
                                set16,
                                set32,
                                set64,
                                setPtr,
                                setBool,
                                setEx8,
                                setEx16,
                                setEx32,
                                setEx64,
                                setExPtr,
                                setExBool,
                                pcdCallbackOnSet,
                                pcdCancelCallback,
                                getNextToken,
                                getNextTokenSpace};
// Filled by position, so the order must follow the members of EFI_PCD_PROTOCOL; two functions with
// the same signature could change places without a compile error.
const EFI_PCD_PROTOCOL kEfiPcdProtocol{
    setSku,    get8Ex,    get16Ex,          get32Ex,           get64Ex,      getExPtr,
    getExBool, getExSize, setEx8,           setEx16,           setEx32,      setEx64,
    setExPtr,  setExBool, pcdCallbackOnSet, pcdCancelCallback, getNextToken, getNextTokenSpace};

// A null wanted is no wildcard: it matches only a setting without a token space. Token 5 alone and
// token 5 in some space are therefore two different settings.
bool sameSpace(const std::optional<EFI_GUID>& space, const EFI_GUID* wanted) {
  return wanted == nullptr ? !space.has_value() : space.has_value() && *space == *wanted;
}

// Eight bytes return early because shifting a 64-bit value by 64 is undefined. For 2 bytes the
// mask is (1 << 16) - 1 = 0xFFFF.
uint64_t maskTo(uint64_t value, size_t bytes) {
  return bytes >= 8 ? value : value & ((uint64_t{1} << (bytes * 8)) - 1);
}

}  // namespace

// Copies the settings, so the caller's vector may go away afterwards. Buffers are reserved in a
// second pass, once entries_ has stopped growing, since a copied vector need not keep its spare
// capacity. The minimum of one byte gives an empty pointer setting storage as well.
PlatformSettings::PlatformSettings(Firmware& firmware, const std::vector<MachineSetting>& settings)
    : firmware_(firmware), pcd_(kPcdProtocol), efiPcd_(kEfiPcdProtocol) {
  for (const MachineSetting& setting : settings) {
    // The size in the description becomes the upper limit for every later setPointer, even after a
    // shorter value has been stored.
    Entry entry{setting, setting.buffer.size()};
    // A later entry for the same token wins, as a later JSON member would.
    std::erase_if(entries_, [&](const Entry& existing) {
      return existing.setting.token == setting.token && existing.setting.tokenSpace == setting.tokenSpace;
    });
    // A repeated token ends up at the position of its last occurrence, which can change the order
    // in which nextTokenSpace lists the spaces.
    entries_.push_back(std::move(entry));
  }
  // Reserved so that pointer settings keep their address for the power-on.
  for (Entry& entry : entries_) entry.setting.buffer.reserve(std::max<size_t>(entry.maxSize, 1));
}

void PlatformSettings::install() {
  // Null asks the first installProtocol for a new handle; the second call gets that handle and
  // adds its protocol to it.
  EFI_HANDLE handle = nullptr;
  firmware_.handles().installProtocol(&handle, gPcdProtocolGuid, pcdProtocol());
  firmware_.handles().installProtocol(&handle, gEfiPcdProtocolGuid, efiPcdProtocol());
}

// At most one entry can match, because the constructor removes an earlier one with the same token
// and space.
const PlatformSettings::Entry* PlatformSettings::find(const EFI_GUID* tokenSpace, UINTN token) const {
  for (const Entry& entry : entries_) {
    if (entry.setting.token == token && sameSpace(entry.setting.tokenSpace, tokenSpace)) return &entry;
  }
  return nullptr;
}

PlatformSettings::Entry* PlatformSettings::find(const EFI_GUID* tokenSpace, UINTN token) {
  // The cast is sound because this overload runs only on a non-const object, whose entries are not
  // const either. as_const picks the other overload and so prevents endless recursion.
  return const_cast<Entry*>(std::as_const(*this).find(tokenSpace, token));
}

// A pointer setting reads as 0 here, just like a missing token. The width is not compared
// otherwise, so a caller that asks for more bytes than the setting has gets its whole number.
uint64_t PlatformSettings::getNumber(const EFI_GUID* tokenSpace, UINTN token, size_t bytes) const {
  const Entry* entry = find(tokenSpace, token);
  if (entry == nullptr || entry->setting.width == Width::Pointer) return 0;
  return maskTo(entry->setting.number, bytes);
}

void* PlatformSettings::getPointer(const EFI_GUID* tokenSpace, UINTN token) {
  Entry* entry = find(tokenSpace, token);
  // A numeric setting has no buffer to give out, so it answers like a missing token.
  if (entry == nullptr || entry->setting.width != Width::Pointer) return nullptr;
  return entry->setting.buffer.data();
}

// For a pointer setting this is the current size and not the maximum: a 16-byte setting
// overwritten with 4 bytes reports 4.
size_t PlatformSettings::size(const EFI_GUID* tokenSpace, UINTN token) const {
  const Entry* entry = find(tokenSpace, token);
  if (entry == nullptr) return 0;
  return entry->setting.width == Width::Pointer ? entry->setting.buffer.size()
                                                : settingWidthBytes(entry->setting.width);
}

// Runs for refused writes too, so entry may be null; the token number then stands in for the name.
// Writing 300 to an unnamed token 7 gives a summary that starts "token 7 = 300" and ends with the
// status name.
void PlatformSettings::recordWrite(const Entry* entry, const EFI_GUID* tokenSpace, UINTN token, nlohmann::json value,
                                   EFI_STATUS status) {
  nlohmann::json fields = {{"token", token}, {"status", statusName(status)}};
  std::string name = entry != nullptr ? entry->setting.name : std::string();
  if (!name.empty()) fields["name"] = name;
  if (tokenSpace != nullptr) fields["token_space"] = guidToText(*tokenSpace);
  std::string summary =
      (name.empty() ? "token " + std::to_string(token) : name) + " = " + value.dump() + " " + statusName(status);
  // An object is merged into the fields, so a pointer write adds "size" directly; a plain number
  // or boolean goes under "value".
  fields.update(value.is_object() ? value : nlohmann::json{{"value", value}});
  firmware_.timeline().record("setting-write", std::move(fields), std::move(summary));
}

// Working on a copy also means that a callback cancelled by an earlier one still runs in this
// round, while one added during the round waits for the next write. The entry reference stays
// valid throughout, because entries_ does not change after construction.
void PlatformSettings::notify(Entry& entry, const EFI_GUID* tokenSpace, UINTN token) {
  // Copied: a callback may cancel itself.
  const std::vector<Callback> callbacks = callbacks_;
  for (const Callback& callback : callbacks) {
    if (callback.token != token || !sameSpace(callback.tokenSpace, tokenSpace)) continue;
    // Callbacks get the address of the stored value itself, so what they write through it changes
    // the setting without a further record or notification.
    void* data = entry.setting.width == Width::Pointer ? static_cast<void*>(entry.setting.buffer.data())
                                                       : static_cast<void*>(&entry.setting.number);
    const size_t bytes = size(tokenSpace, token);
    callback.function(tokenSpace, token, data, bytes);
  }
}

// Accepts a write only if the entry has the same size in bytes, so a set16 on a Uint32 setting is
// refused and leaves the number alone. The separate pointer test is needed because a pointer's
// size counts as 0 and would match a width of Pointer.
EFI_STATUS PlatformSettings::setNumber(const EFI_GUID* tokenSpace, UINTN token, Width width, uint64_t value) {
  Entry* entry = find(tokenSpace, token);
  EFI_STATUS status = EFI_SUCCESS;
  if (entry == nullptr) {
    status = EFI_NOT_FOUND;
  } else if (settingWidthBytes(entry->setting.width) != settingWidthBytes(width) ||
             entry->setting.width == Width::Pointer) {
    status = EFI_INVALID_PARAMETER;
  }
  // Shown in the form of the call and not of the entry: a set8 of 5 on a Boolean setting is
  // recorded as 5, while the line below stores 1.
  const nlohmann::json shown = width == Width::Boolean ? nlohmann::json(value != 0) : nlohmann::json(value);
  if (status == EFI_SUCCESS) entry->setting.number = entry->setting.width == Width::Boolean ? (value != 0) : value;
  // Recorded before the callbacks run, so a write made inside a callback appears after the one
  // that caused it.
  recordWrite(entry, tokenSpace, token, shown, status);
  if (status == EFI_SUCCESS) notify(*entry, tokenSpace, token);
  return status;
}

// The buffer may shrink and grow again up to maxSize. With a maximum of 16, a request for 20 bytes
// sets *sizeOfBuffer to 16, fails and leaves the contents as they were.
EFI_STATUS PlatformSettings::setPointer(const EFI_GUID* tokenSpace, UINTN token, UINTN* sizeOfBuffer,
                                        const void* buffer) {
  // Such a call returns before the lookup and leaves no timeline record. A null buffer is allowed
  // with size 0, which empties the setting.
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

// The token must exist at registration. The space is copied into the entry, so the caller's GUID
// need not outlive the call.
EFI_STATUS PlatformSettings::callbackOnSet(const EFI_GUID* tokenSpace, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  if (callback == nullptr) return EFI_INVALID_PARAMETER;
  if (find(tokenSpace, token) == nullptr) return EFI_NOT_FOUND;
  std::optional<EFI_GUID> space;
  if (tokenSpace != nullptr) space = *tokenSpace;
  // Duplicates are not filtered: a function registered twice for a token runs twice for each
  // write.
  callbacks_.push_back(Callback{space, token, callback});
  return EFI_SUCCESS;
}

EFI_STATUS PlatformSettings::cancelCallback(const EFI_GUID* tokenSpace, UINTN token, PCD_PROTOCOL_CALLBACK callback) {
  auto found = std::find_if(callbacks_.begin(), callbacks_.end(), [&](const Callback& registered) {
    return registered.token == token && registered.function == callback && sameSpace(registered.tokenSpace, tokenSpace);
  });
  if (found == callbacks_.end()) return EFI_INVALID_PARAMETER;
  // Removes the first match only, so a function registered twice needs two cancels.
  callbacks_.erase(found);
  return EFI_SUCCESS;
}

// With tokens 3, 7 and 12 in the space, 0 gives 3, 7 gives 12 and 12 gives 0, while 5 gives
// EFI_NOT_FOUND. A space without tokens answers 0 with EFI_SUCCESS when started from 0.
EFI_STATUS PlatformSettings::nextToken(const EFI_GUID* tokenSpace, UINTN* token) const {
  if (token == nullptr) return EFI_INVALID_PARAMETER;
  // The set sorts the tokens, so the walk is in ascending order however the description lists
  // them.
  std::set<UINTN> tokens;
  for (const Entry& entry : entries_) {
    if (sameSpace(entry.setting.tokenSpace, tokenSpace)) tokens.insert(entry.setting.token);
  }
  if (*token != 0 && tokens.count(*token) == 0) return EFI_NOT_FOUND;
  auto next = tokens.upper_bound(*token);
  *token = next == tokens.end() ? 0 : *next;
  return EFI_SUCCESS;
}

// Lists the spaces in the order of their first entry. Settings without a space are skipped, as
// there is no GUID to return for them.
EFI_STATUS PlatformSettings::nextTokenSpace(const EFI_GUID** guid) const {
  if (guid == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<const EFI_GUID*> spaces;
  for (const Entry& entry : entries_) {
    if (!entry.setting.tokenSpace) continue;
    // Points into the entry, so the GUID handed to the caller lives as long as this object.
    const EFI_GUID* space = &*entry.setting.tokenSpace;
    if (std::none_of(spaces.begin(), spaces.end(), [&](const EFI_GUID* seen) { return *seen == *space; })) {
      spaces.push_back(space);
    }
  }
  if (*guid == nullptr) {
    *guid = spaces.empty() ? nullptr : spaces.front();
    return EFI_SUCCESS;
  }
  // Compared by value, so the caller may continue from its own copy of a GUID.
  auto current = std::find_if(spaces.begin(), spaces.end(), [&](const EFI_GUID* space) { return *space == **guid; });
  if (current == spaces.end()) return EFI_NOT_FOUND;
  ++current;
  *guid = current == spaces.end() ? nullptr : *current;
  return EFI_SUCCESS;
}

}  // namespace qx::host
