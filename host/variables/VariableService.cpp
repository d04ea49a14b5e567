/*
 * Implements the UEFI variable calls over two tables: the non-volatile variables in the
 * VariableStore and the volatile ones in volatile_. A change enters through setVariable(), which
 * decides whether it is a delete, lets apply() check and carry it out, and then records the
 * outcome on the timeline, refused calls included. When the store itself fails, write or remove
 * leaves storeFailed_ set, and setVariable() turns it into a second event. Reads and enumeration
 * leave no event.
 */
#include "host/variables/VariableService.h"

#include <algorithm>
#include <cstdio>

#include "host/common/EfiStatusText.h"
#include "host/common/GuidText.h"
#include "host/common/Ucs2Text.h"
#include "host/machine/Timeline.h"
#include "host/variables/VariableEvent.h"

namespace qx::host {

namespace {

// Neither bit set means a delete in setVariable() and an invalid query in queryVariableInfo().
constexpr uint32_t kAccessBits = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t kAuthenticatedBits = EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
                                        EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS |
                                        EFI_VARIABLE_ENHANCED_AUTHENTICATED_ACCESS;
// The authenticated bits count as defined so that checkAttributes() can answer EFI_UNSUPPORTED for
// them instead of EFI_INVALID_PARAMETER.
constexpr uint32_t kDefinedBits = EFI_VARIABLE_NON_VOLATILE | kAccessBits | EFI_VARIABLE_HARDWARE_ERROR_RECORD |
                                  kAuthenticatedBits | EFI_VARIABLE_APPEND_WRITE;
constexpr uint32_t kHardwareErrorRecordBits =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

// Wants the prefix and exactly four hex digits of either case, 12 characters in all:
// "HwErrRec001F" passes, "HwErrRec1F" fails on its length.
bool isHardwareErrorRecordName(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"HwErrRec";
  if (name.size() != kPrefix.size() + 4 || name.substr(0, kPrefix.size()) != kPrefix) return false;
  return std::all_of(name.begin() + kPrefix.size(), name.end(), [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
  });
}

// Checks shared by SetVariable and QueryVariableInfo.
EFI_STATUS checkAttributes(uint32_t attributes) {
  if ((attributes & ~kDefinedBits) != 0) return EFI_INVALID_PARAMETER;
  if ((attributes & kAuthenticatedBits) != 0) return EFI_UNSUPPORTED;
  // Runtime access requires boot-service access as well: 0x4 alone is refused, 0x6 passes.
  // Attributes of 0 pass every check here, which deletes rely on.
  if ((attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0 && (attributes & EFI_VARIABLE_BOOTSERVICE_ACCESS) == 0) {
    return EFI_INVALID_PARAMETER;
  }
  if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0 &&
      (attributes & kHardwareErrorRecordBits) != kHardwareErrorRecordBits) {
    return EFI_INVALID_PARAMETER;
  }
  return EFI_SUCCESS;
}

}  // namespace

VariableService::VariableService(VariableStore& store, Timeline& timeline, Limits limits)
    : store_(store), timeline_(timeline), limits_(limits) {}

// Volatile variables are looked up first. apply() refuses a write whose attributes differ from
// those of the variable found here, so it does not add a volatile twin to a stored variable or the
// reverse.
const StoredVariable* VariableService::find(std::u16string_view name, const EFI_GUID& guid) const {
  if (const StoredVariable* variable = volatile_.find(name, guid)) return variable;
  return store_.find(name, guid);
}

EFI_STATUS VariableService::getVariable(const CHAR16* name, const EFI_GUID* guid, UINT32* attributes, UINTN* dataSize,
                                        VOID* data) {
  if (name == nullptr || guid == nullptr || dataSize == nullptr) return EFI_INVALID_PARAMETER;
  // A name longer than any variable can have matches none.
  std::optional<std::u16string_view> text = boundedString(name, limits_.maxVariableSize / 2 + 1);
  // No value here means no terminator was found within the bound; an empty name is no variable
  // either, only the start mark of an enumeration.
  if (!text || text->empty()) return EFI_NOT_FOUND;
  const StoredVariable* variable = find(*text, *guid);
  if (variable == nullptr) return EFI_NOT_FOUND;
  if (variable->unreadable) return EFI_DEVICE_ERROR;
  // Set before the size check, so a caller that only asks for the size with a short buffer learns
  // the attributes too.
  if (attributes != nullptr) *attributes = variable->attributes;
  if (*dataSize < variable->data.size()) {
    *dataSize = variable->data.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  // Checked after the size, so a NULL buffer with size 0 gets EFI_BUFFER_TOO_SMALL and the needed
  // size, the usual first call of two.
  if (data == nullptr) return EFI_INVALID_PARAMETER;
  std::copy(variable->data.begin(), variable->data.end(), static_cast<uint8_t*>(data));
  *dataSize = variable->data.size();
  return EFI_SUCCESS;
}

EFI_STATUS VariableService::setVariable(const CHAR16* name, const EFI_GUID* guid, UINT32 attributes, UINTN dataSize,
                                        const VOID* data) {
  std::optional<std::u16string_view> text = boundedString(name, limits_.maxVariableSize / 2 + 1);
  // Two forms delete: no access bits, whatever the data, or no data without the append bit.
  // Attributes 0x7 with size 0 delete; 0x47 with size 0 is an empty append.
  const bool isDelete =
      (attributes & kAccessBits) == 0 || (dataSize == 0 && (attributes & EFI_VARIABLE_APPEND_WRITE) == 0);
  EFI_STATUS status;
  if (!text || text->empty() || guid == nullptr || (dataSize != 0 && data == nullptr)) {
    status = EFI_INVALID_PARAMETER;
  } else {
    status = apply(*text, *guid, attributes, std::span<const uint8_t>(static_cast<const uint8_t*>(data), dataSize),
                   isDelete);
  }
  // Recorded after apply(), since the event carries the final status.
  record(text ? text->data() : nullptr, text ? text->size() : 0, guid, attributes, dataSize, isDelete, status);
  // Only apply() and remove() set the flag, and they run only with a valid name and GUID, so both
  // can be dereferenced here. It is cleared so that the next call does not report this failure
  // again.
  if (storeFailed_) {
    storeFailed_ = false;
    recordStoreFailure(*text, *guid, isDelete, status);
  }
  return status;
}

EFI_STATUS VariableService::set(std::u16string_view name, const EFI_GUID& guid, uint32_t attributes,
                                std::span<const uint8_t> data) {
  // A string_view need not end in a terminator, which setVariable() looks for, so the name is
  // copied into a string that has one.
  std::u16string terminated(name);
  return setVariable(terminated.c_str(), &guid, attributes, data.size(), data.empty() ? nullptr : data.data());
}

// Checks first, changes last: each refusal returns before a table or the store is touched.
// Attributes come first, then what the existing variable allows, then the size limits.
EFI_STATUS VariableService::apply(std::u16string_view name, const EFI_GUID& guid, uint32_t attributes,
                                  std::span<const uint8_t> data, bool isDelete) {
  EFI_STATUS status = checkAttributes(attributes);
  if (EFI_ERROR(status)) return status;
  if ((attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) != 0 && !isHardwareErrorRecordName(name)) {
    return EFI_INVALID_PARAMETER;
  }
  const bool append = (attributes & EFI_VARIABLE_APPEND_WRITE) != 0;
  // Append describes the call, not the variable. Stored attributes never hold the bit, so it must
  // go before the comparisons below.
  const uint32_t stored = attributes & ~EFI_VARIABLE_APPEND_WRITE;
  const StoredVariable* existing = find(name, guid);
  // Without the authentication services no change to such a variable can be
  // proven to come from its owner.
  if (existing != nullptr && (existing->attributes & kAuthenticatedBits) != 0) {
    return EFI_SECURITY_VIOLATION;
  }
  // What cannot be read cannot be checked against, and must not be lost.
  if (existing != nullptr && existing->unreadable) return EFI_DEVICE_ERROR;

  if (isDelete) {
    if (existing == nullptr) return EFI_NOT_FOUND;
    // A delete with access bits must name the variable's exact attributes; one without them, such
    // as attributes 0, skips the comparison.
    if ((attributes & kAccessBits) != 0 && stored != existing->attributes) return EFI_INVALID_PARAMETER;
    return remove(*existing);
  }
  if (existing != nullptr && stored != existing->attributes) return EFI_INVALID_PARAMETER;
  const size_t nameBytes = (name.size() + 1) * sizeof(CHAR16);
  // The name is tested first so that the subtraction cannot wrap below zero. "Boot0001" costs (8 +
  // 1) * 2 = 18 bytes, terminator included.
  if (nameBytes > limits_.maxVariableSize || data.size() > limits_.maxVariableSize - nameBytes) {
    return EFI_INVALID_PARAMETER;
  }
  // An empty append succeeds without creating or changing anything, but only after the checks
  // above have passed.
  if (append && data.empty()) return EFI_SUCCESS;

  StoredVariable variable{std::u16string(name), guid, stored, {}};
  if (append && existing != nullptr) {
    // Cannot wrap, as the check above left room for name and new data. With a limit of 100, an
    // 18-byte name and 30 new bytes, up to 52 existing bytes fit.
    if (existing->data.size() > limits_.maxVariableSize - nameBytes - data.size()) {
      return EFI_OUT_OF_RESOURCES;
    }
    variable.data = existing->data;
  }
  // For an append the old data is already in place and the new bytes follow it. An append to a
  // variable that does not exist becomes a plain write.
  variable.data.insert(variable.data.end(), data.begin(), data.end());

  if ((stored & EFI_VARIABLE_NON_VOLATILE) != 0) {
    status = store_.write(std::move(variable));
    // Tells setVariable() that the error came from the store and not from the checks above, which
    // leave the flag alone.
    storeFailed_ = EFI_ERROR(status);
    return status;
  }
  // Tested before put(), so a refused write leaves the old value in place.
  if (volatile_.usedBytesAfterPut(variable) > limits_.volatileCapacityBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  volatile_.put(std::move(variable));
  return EFI_SUCCESS;
}

EFI_STATUS VariableService::remove(const StoredVariable& existing) {
  // The variable's own attributes choose the table, because a delete may come with attributes of
  // 0.
  if ((existing.attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
    EFI_STATUS status = store_.erase(existing.name, existing.guid);
    storeFailed_ = EFI_ERROR(status);
    return status;
  }
  volatile_.erase(existing.name, existing.guid);
  return EFI_SUCCESS;
}

void VariableService::record(const CHAR16* name, size_t nameChars, const EFI_GUID* guid, uint32_t attributes,
                             size_t dataSize, bool isDelete, EFI_STATUS status) {
  // The event outlives the call, so it gets copies of the name and GUID, whose memory belongs to
  // the caller.
  std::optional<std::u16string> nameCopy;
  if (name != nullptr) nameCopy.emplace(name, nameChars);
  std::optional<EFI_GUID> guidCopy;
  if (guid != nullptr) guidCopy = *guid;
  auto event = std::make_shared<VariableEvent>(std::move(nameCopy), guidCopy, attributes, dataSize, isDelete, status);
  timeline_.record(isDelete ? "variable-delete" : "variable-write", std::move(event));
}

// Adds a "store-error" event after the one for the call itself, with the store's own reason. The
// text names the variable as "Name-guid" with the GUID in lower case; the guid field uses
// guidToText().
void VariableService::recordStoreFailure(std::u16string_view name, const EFI_GUID& guid, bool isDelete,
                                         EFI_STATUS status) {
  const std::string variable = toUtf8(name) + "-" + guidToLowerText(guid);
  const std::string& reason = store_.lastFailure();
  timeline_.record("store-error",
                   {{"name", toUtf8(name)},
                    {"guid", guidToText(guid)},
                    {"operation", isDelete ? "delete" : "write"},
                    {"status", statusName(status)},
                    {"reason", reason}},
                   std::string("the store did not ") + (isDelete ? "delete " : "write ") + variable + ": " + reason +
                       " (" + statusName(status) + ")");
}

// Walks the non-volatile variables first, then the volatile ones, and keeps no state between
// calls: the name and GUID passed in are the position. If that variable has been deleted
// meanwhile, the position is lost and the call returns EFI_INVALID_PARAMETER.
EFI_STATUS VariableService::getNextVariableName(UINTN* nameSize, CHAR16* name, EFI_GUID* guid) {
  if (nameSize == nullptr || name == nullptr || guid == nullptr) return EFI_INVALID_PARAMETER;
  // nameSize is in bytes and the bound in characters. The name must end within the caller's
  // buffer, so nothing past it is read.
  const size_t bound = std::min<size_t>(*nameSize / sizeof(CHAR16), limits_.maxVariableSize / 2 + 1);
  std::optional<std::u16string_view> current = boundedString(name, bound);
  if (!current) return EFI_INVALID_PARAMETER;

  const VariableTable& nonVolatile = store_.variables();
  const StoredVariable* next = nullptr;
  if (current->empty()) {
    // By VariableIdLess an empty name sorts before every other name, so whatever GUID the caller
    // passes with it does not matter.
    next = nonVolatile.after(u"", *guid);
    if (next == nullptr) next = volatile_.after(u"", *guid);
  } else if (nonVolatile.find(*current, *guid) != nullptr) {
    next = nonVolatile.after(*current, *guid);
    // The last non-volatile variable leads on to the first volatile one.
    if (next == nullptr) next = volatile_.after(u"", *guid);
  } else if (volatile_.find(*current, *guid) != nullptr) {
    next = volatile_.after(*current, *guid);
  } else {
    return EFI_INVALID_PARAMETER;
  }
  if (next == nullptr) return EFI_NOT_FOUND;

  // In bytes with the terminator: "Timeout" needs (7 + 1) * 2 = 16. When the buffer is too small
  // only the size changes, so the caller can repeat the call from the same position.
  const size_t needed = (next->name.size() + 1) * sizeof(CHAR16);
  if (*nameSize < needed) {
    *nameSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  std::copy(next->name.begin(), next->name.end(), name);
  name[next->name.size()] = u'\0';
  *guid = next->guid;
  *nameSize = needed;
  return EFI_SUCCESS;
}

EFI_STATUS VariableService::queryVariableInfo(UINT32 attributes, UINT64* maxStorageSize, UINT64* remainingStorageSize,
                                              UINT64* maxVariableSize) {
  if (maxStorageSize == nullptr || remainingStorageSize == nullptr || maxVariableSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // A separate test, because checkAttributes() accepts attributes without access bits for the sake
  // of deletes.
  if ((attributes & kAccessBits) == 0) return EFI_INVALID_PARAMETER;
  EFI_STATUS status = checkAttributes(attributes);
  if (EFI_ERROR(status)) return status;
  // The non-volatile bit chooses which space is reported. The volatile remainder is held at 0 so
  // that the unsigned subtraction cannot wrap.
  if ((attributes & EFI_VARIABLE_NON_VOLATILE) != 0) {
    *maxStorageSize = store_.capacityBytes();
    *remainingStorageSize = store_.remainingBytes();
  } else {
    *maxStorageSize = limits_.volatileCapacityBytes;
    *remainingStorageSize = volatile_.usedBytes() >= limits_.volatileCapacityBytes
                                ? 0
                                : limits_.volatileCapacityBytes - volatile_.usedBytes();
  }
  *maxVariableSize = limits_.maxVariableSize;
  return EFI_SUCCESS;
}

}  // namespace qx::host
