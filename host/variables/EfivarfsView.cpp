#include "host/variables/EfivarfsView.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <uefi/RuntimeServices.h>

#include "host/common/LittleEndian.h"
#include "host/machine/Timeline.h"
#include "host/variables/EfivarfsFormat.h"
#include "host/variables/VariableService.h"

namespace qx::host {

namespace {

constexpr size_t kAttributesSize = 4;
// The attribute bits efivarfs passes on; any other is refused before the
// firmware sees the write.
constexpr uint32_t kEfivarfsAttributeBits =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS |
    EFI_VARIABLE_HARDWARE_ERROR_RECORD | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS |
    EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS | EFI_VARIABLE_APPEND_WRITE;
constexpr uint32_t kAccessBits = EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;

bool isVisibleAtRuntime(const StoredVariable& variable) {
  return (variable.attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0;
}

// The shapes efivarfs checks on global variables before it writes them.
bool hasValidShape(const VariableId& id, std::span<const uint8_t> data) {
  if (std::memcmp(&id.guid, &gEfiGlobalVariableGuid, sizeof(EFI_GUID)) != 0) return true;
  if (id.name == u"BootNext" || id.name == u"Timeout") return data.size() == 2;
  if (id.name == u"BootOrder" || id.name == u"DriverOrder") return data.size() % 2 == 0;
  if (id.name == u"Lang" || id.name == u"PlatformLang") {
    for (uint8_t byte : data) {
      if (byte == 0) return true;
      if (byte > 0x7F) return false;
    }
    return false;
  }
  return true;
}

}  // namespace

EfivarfsView::EfivarfsView(StoreOpener open, ChangeCheck changedElsewhere)
    : open_(std::move(open)), changedElsewhere_(std::move(changedElsewhere)), store_(open_()) {}

int EfivarfsView::errnoOf(EFI_STATUS status) {
  switch (status) {
    case EFI_SUCCESS: return 0;
    case EFI_OUT_OF_RESOURCES: return -ENOSPC;
    case EFI_DEVICE_ERROR: return -EIO;
    case EFI_WRITE_PROTECTED: return -EROFS;
    case EFI_SECURITY_VIOLATION: return -EACCES;
    case EFI_NOT_FOUND: return -ENOENT;
    case EFI_ABORTED: return -EINTR;
    default: return -EINVAL;  // EFI_INVALID_PARAMETER, EFI_UNSUPPORTED and the rest
  }
}

void EfivarfsView::refresh() {
  if (changedElsewhere_ && changedElsewhere_()) store_ = open_();
}

std::vector<std::string> EfivarfsView::fileNames() {
  refresh();
  std::set<std::string> names = created_;
  auto add = [&names](const VariableTable& table) {
    for (const auto& [id, variable] : table.entries()) {
      if (!isVisibleAtRuntime(variable)) continue;
      if (std::optional<std::string> name = efivarfsFileName(id.name, id.guid)) names.insert(*name);
    }
  };
  add(store_->variables());
  add(store_->handOffVariables());
  return {names.begin(), names.end()};
}

std::optional<EfivarfsView::Found> EfivarfsView::find(std::string_view fileName) {
  std::optional<VariableId> id = parseEfivarfsFileName(fileName);
  if (!id) return std::nullopt;
  if (const StoredVariable* variable = store_->find(id->name, id->guid); variable && isVisibleAtRuntime(*variable)) {
    return Found{variable, false};
  }
  if (const StoredVariable* variable = store_->handOffVariables().find(id->name, id->guid)) {
    return Found{variable, true};
  }
  std::optional<std::string> canonical = efivarfsFileName(id->name, id->guid);
  if (canonical && created_.count(*canonical) != 0) return Found{};
  return std::nullopt;
}

int EfivarfsView::read(std::string_view fileName, std::vector<uint8_t>& contents) {
  refresh();
  std::optional<Found> found = find(fileName);
  if (!found) return -ENOENT;
  contents.clear();
  if (found->variable) contents = encodeEfivarfsContents(found->variable->attributes, found->variable->data);
  return 0;
}

int EfivarfsView::create(std::string_view fileName) {
  refresh();
  std::optional<VariableId> id = parseEfivarfsFileName(fileName);
  std::optional<std::string> canonical = id ? efivarfsFileName(id->name, id->guid) : std::nullopt;
  if (!canonical) return -EINVAL;
  if (find(fileName)) return -EEXIST;
  // A hidden (boot-service only) variable of that name stays hidden: the
  // first write meets it and is refused.
  created_.insert(*canonical);
  return 0;
}

int EfivarfsView::write(std::string_view fileName, std::span<const uint8_t> bytes) {
  refresh();
  std::optional<Found> found = find(fileName);
  if (!found) return -ENOENT;
  if (bytes.size() < kAttributesSize) return -EINVAL;
  const uint32_t attributes = readLe32(bytes.data());
  const std::span<const uint8_t> data = bytes.subspan(kAttributesSize);
  if ((attributes & ~kEfivarfsAttributeBits) != 0) return -EINVAL;
  std::optional<VariableId> id = parseEfivarfsFileName(fileName);
  if (!data.empty() && !hasValidShape(*id, data)) return -EINVAL;
  // efivarfs asks the firmware for room first: past the largest variable
  // the write is refused whatever else it holds.
  if ((id->name.size() + 1) * sizeof(char16_t) + data.size() > VariableService::Limits{}.maxVariableSize) {
    return -ENOSPC;
  }
  // After the hand-off the firmware takes no boot-service-only variable, and
  // its volatile ones are read-only.
  if ((attributes & kAccessBits) != 0 && (attributes & EFI_VARIABLE_RUNTIME_ACCESS) == 0) return -EINVAL;
  if (found->isVolatile || ((attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && (attributes & kAccessBits) != 0)) {
    return -EROFS;
  }

  const int result = setVariable(*id, attributes, data);
  // A delete that found nothing to delete is an I/O error to efivarfs.
  if (result == -ENOENT) return -EIO;
  if (result != 0) return result;
  // A write of attributes alone deleted the variable and its file.
  if (store_->find(id->name, id->guid) == nullptr) created_.erase(*efivarfsFileName(id->name, id->guid));
  return static_cast<int>(bytes.size());
}

int EfivarfsView::unlink(std::string_view fileName) {
  refresh();
  std::optional<Found> found = find(fileName);
  if (!found) return -ENOENT;
  if (found->isVolatile) return -EROFS;
  std::optional<VariableId> id = parseEfivarfsFileName(fileName);
  if (found->variable) {
    const int result = setVariable(*id, 0, {});
    if (result != 0 && result != -ENOENT) return result;
  }
  created_.erase(*efivarfsFileName(id->name, id->guid));
  return 0;
}

int EfivarfsView::setVariable(const VariableId& id, uint32_t attributes, std::span<const uint8_t> data) {
  Timeline unread;  // the service records each call; no one looks at it here
  VariableService service(*store_, unread);
  return errnoOf(service.set(id.name, id.guid, attributes, data));
}

}  // namespace qx::host
