// The variables the firmware reads at start-up, stored with any size,
// attributes and bytes: "OsIndications", "PlatformLang", "PlatformLangCodes",
// "Timeout" with its override pair ("TimeoutBackup", "TimeoutModify"), and
// the maker's "QxCpr". The architected-variable step, the Timeout clean-up,
// the firmware-menu request, the boot-event report switch and a localised
// string in the stored language each read them; afterwards OsIndications
// is absent or fits, PlatformLang names a supported language, no Timeout
// override is left, the report switch follows QxCpr's bytes, and nothing
// the firmware allocated stays behind.
// The input is read as up to 8 variables, each:
//   which (1 byte: one of the seven), attributes (1 byte, its low 3 bits),
//   size (1 byte) and that many bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include <uefi/GlobalVariable.h>

#include "driver/core/ArchitectedVariables.h"
#include "driver/core/BdsEntry.h"
#include "driver/core/BootFailureScreen.h"
#include "driver/firmware/FirmwareContext.h"
#include "driver/firmware/StatusReport.h"
#include "driver/lib/DriverGlobals.h"
#include "driver/lib/PoolMemory.h"
#include "driver/settings/PlatformVariables.h"
#include "driver/ui/HiiStrings.h"
#include "driver/ui/StringPackageRegistration.h"
#include "driver/ui/StringPackages.h"
#include "fuzz/FuzzSupport.h"
#include "host/hii/HiiInstaller.h"

namespace {

using qx::fuzz::check;
using qx::fuzz::FuzzInput;
using qx::fuzz::sharedFirmware;

struct Variable {
  const CHAR16* name;
  const EFI_GUID* guid;
};

const Variable kVariables[] = {
    {u"OsIndications", &gEfiGlobalVariableGuid},
    {u"PlatformLang", &gEfiGlobalVariableGuid},
    {u"PlatformLangCodes", &gEfiGlobalVariableGuid},
    {u"Timeout", &gEfiGlobalVariableGuid},
    {u"TimeoutBackup", &BdsDriverGuid},
    {u"TimeoutModify", &BdsDriverGuid},
    {QxCprName, &PlatformSettingsVariableGuid},
};

std::optional<std::vector<uint8_t>> read(const Variable& variable, UINT32* attributes = nullptr) {
  std::vector<uint8_t> data(4096);
  UINTN size = data.size();
  if (gRT->GetVariable(const_cast<CHAR16*>(variable.name), const_cast<EFI_GUID*>(variable.guid), attributes, &size,
                       data.data()) != EFI_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size);
  return data;
}

// The HII protocols and one string package list, made once for the run.
EFI_HII_HANDLE startupStrings(qx::host::Firmware& fw) {
  static EFI_HII_HANDLE handle = [&fw] {
    qx::host::installHii(fw, fw.machine());
    gBS->LocateProtocol(&gEfiHiiDatabaseProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gFirmwareContext.HiiDatabase));
    gBS->LocateProtocol(&gEfiHiiStringProtocolGuid, nullptr, reinterpret_cast<VOID**>(&gFirmwareContext.HiiString));
    return RegisterStringPackages(&StartupDelayStringsGuid, nullptr, StartupDelayStrings, nullptr);
  }();
  return handle;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qx::host::Firmware& fw = sharedFirmware();
  check(startupStrings(fw) != nullptr);
  const size_t buffersBefore = fw.pool().outstanding().size();
  FuzzInput in{data, size};
  std::optional<std::vector<uint8_t>> platformLang;
  for (int count = 0; count < 8 && in.offset < in.size; ++count) {
    const size_t which = in.byte() % std::size(kVariables);
    const Variable& variable = kVariables[which];
    const UINT32 attributes = in.byte() & 0x7;
    std::vector<uint8_t> bytes = in.take(in.byte());
    // A refused combination of attributes is part of the game.
    (void)gRT->SetVariable(const_cast<CHAR16*>(variable.name), const_cast<EFI_GUID*>(variable.guid), attributes,
                           bytes.size(), bytes.data());
    if (which == 1) platformLang = std::move(bytes);
  }
  const std::optional<std::vector<uint8_t>> cpr = read(kVariables[6]);
  const bool modifyWasThere = read(kVariables[5]).has_value();
  const std::optional<std::vector<uint8_t>> backupBefore = read(kVariables[4]);

  InitializeArchitectedVariables();
  UINT32 attributes = 0;
  if (std::optional<std::vector<uint8_t>> indications = read(kVariables[0], &attributes)) {
    uint64_t value = 0;
    check(indications->size() == sizeof value && attributes == 0x7);
    std::memcpy(&value, indications->data(), sizeof value);
    check((value & ~SupportedOsIndications) == 0);
  }
  // A value stored with other attributes cannot be replaced (the store
  // refuses the change and the firmware reports it); any other is fixed.
  std::optional<std::vector<uint8_t>> language = read(kVariables[1], &attributes);
  check(language.has_value());
  if (attributes == 0x7) {
    // A NUL within the value ends the language; bytes after it do not count.
    check(std::find(language->begin(), language->end(), 0) != language->end() &&
          IsLanguageSupported(PlatformLanguageCodes, reinterpret_cast<const CHAR8*>(language->data())));
  }

  UpdateTimeoutAndBootOptionSupport();
  // The override is undone (Timeout holds the backup's value), or, when it
  // cannot be, stays in force with its backup untouched: the old value is
  // never lost.
  if (modifyWasThere) {
    check(read(kVariables[5]) ? read(kVariables[4]) == backupBefore : read(kVariables[3]) == backupBefore);
  }

  HandleFirmwareMenuRequest(FALSE);
  if (std::optional<std::vector<uint8_t>> indications = read(kVariables[0])) {
    check((indications->at(0) & EFI_OS_INDICATIONS_BOOT_TO_FW_UI) == 0);
  }

  ResetBootFailureState();
  check(IsBootEventReportEnabled() == (cpr && cpr->size() > 2 && (*cpr)[0] != 0 && (*cpr)[2] != 0));

  // A string in the stored language, whatever bytes it was stored as.
  if (platformLang) {
    (void)gRT->SetVariable(const_cast<CHAR16*>(u"PlatformLang"), &gEfiGlobalVariableGuid, 0x7, platformLang->size(),
                           platformLang->data());
  }
  if (CHAR16* text = GetListString(&StartupDelayStringsGuid, 1)) FreePool(text);

  for (const Variable& variable : kVariables) {
    (void)gRT->SetVariable(const_cast<CHAR16*>(variable.name), const_cast<EFI_GUID*>(variable.guid), 0, 0, nullptr);
  }
  for (const CHAR16* name : {u"OsIndicationsSupported", u"BootOptionSupport"}) {
    (void)gRT->SetVariable(const_cast<CHAR16*>(name), &gEfiGlobalVariableGuid, 0, 0, nullptr);
  }
  check(fw.pool().outstanding().size() == buffersBefore);
  qx::fuzz::forgetTimeline();
  return 0;
}
