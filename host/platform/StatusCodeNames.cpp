/*
 * Translates status code numbers into readable names by way of constant tables. A value is first
 * looked up whole in the table for its kind, progress or error. If that fails, a software code is
 * split into its subclass and its operation, and the two names are joined. Types are named
 * separately from their kind and severity bits. The lookups keep no state, and a value they cannot
 * name yields nullopt, not an error.
 */
#include "host/platform/StatusCodeNames.h"

#include <cstdio>
#include <string_view>

namespace qx::host {

namespace {

// The names view string literals, which live as long as the program, so the tables can be
// constexpr and own nothing.
struct NamedValue {
  EFI_STATUS_CODE_VALUE value;
  std::string_view name;
};

// The firmware's own progress checkpoints and OEM values.
constexpr NamedValue kProgressCodes[] = {
    {0xF0F070B0, "entry checkpoint"},
    {0xF0F070B1, "checkpoint: language variables and handoff data"},
    {0xF0F070B2, "checkpoint: platform initialisation done"},
    {0xF0F070B3, "checkpoint: consoles started"},
    {0xF0F070B4, "checkpoint: hot-key stage done"},
    {0xF0F070B5, "checkpoint: firmware-menu request"},
    {0xF0F070B6, "checkpoint: firmware-menu application returned"},
    {0xF0F070B9, "checkpoint: boot-loop cycle"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_OEM_SPECIFIC | 0x0, "OS loader load"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_OEM_SPECIFIC | 0x1, "OS loader start"},
    {EFI_SOFTWARE_DXE_CORE | EFI_SW_DXE_CORE_PC_ENTRY_POINT, "EFI_SW_DXE_CORE_PC_ENTRY_POINT"},
    {EFI_SOFTWARE_DXE_CORE | EFI_SW_DXE_CORE_PC_HANDOFF_TO_NEXT, "EFI_SW_DXE_CORE_PC_HANDOFF_TO_NEXT"},
    {EFI_SOFTWARE_DXE_CORE | EFI_SW_DXE_CORE_PC_RETURN_TO_LAST, "EFI_SW_DXE_CORE_PC_RETURN_TO_LAST"},
    {EFI_SOFTWARE_DXE_CORE | EFI_SW_DXE_CORE_PC_START_DRIVER, "EFI_SW_DXE_CORE_PC_START_DRIVER"},
    {EFI_SOFTWARE_DXE_CORE | EFI_SW_DXE_CORE_PC_ARCH_READY, "EFI_SW_DXE_CORE_PC_ARCH_READY"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_LEGACY_OPROM_INIT, "EFI_SW_DXE_BS_PC_LEGACY_OPROM_INIT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT, "EFI_SW_DXE_BS_PC_READY_TO_BOOT_EVENT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_LEGACY_BOOT_EVENT, "EFI_SW_DXE_BS_PC_LEGACY_BOOT_EVENT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_EXIT_BOOT_SERVICES_EVENT,
     "EFI_SW_DXE_BS_PC_EXIT_BOOT_SERVICES_EVENT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_VIRTUAL_ADDRESS_CHANGE_EVENT,
     "EFI_SW_DXE_BS_PC_VIRTUAL_ADDRESS_CHANGE_EVENT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_BEGIN_CONNECTING_DRIVERS,
     "EFI_SW_DXE_BS_PC_BEGIN_CONNECTING_DRIVERS"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_VARIABLE_SERVICES_INIT, "EFI_SW_DXE_BS_PC_VARIABLE_SERVICES_INIT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_VARIABLE_RECLAIM, "EFI_SW_DXE_BS_PC_VARIABLE_RECLAIM"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_ATTEMPT_BOOT_ORDER_EVENT,
     "EFI_SW_DXE_BS_PC_ATTEMPT_BOOT_ORDER_EVENT"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_CONFIG_RESET, "EFI_SW_DXE_BS_PC_CONFIG_RESET"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_PC_CSM_INIT, "EFI_SW_DXE_BS_PC_CSM_INIT"},
};

// Kept apart from the progress table because the same number can mean different things by kind: in
// the boot services driver subclass, 0x03051000 is LEGACY_OPROM_INIT as progress and
// LEGACY_OPROM_NO_SPACE as an error.
constexpr NamedValue kErrorCodes[] = {
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_OEM_SPECIFIC | 0x2, "variable write failed"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_LEGACY_OPROM_NO_SPACE, "EFI_SW_DXE_BS_EC_LEGACY_OPROM_NO_SPACE"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_INVALID_PASSWORD, "EFI_SW_DXE_BS_EC_INVALID_PASSWORD"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR, "EFI_SW_DXE_BS_EC_BOOT_OPTION_LOAD_ERROR"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED, "EFI_SW_DXE_BS_EC_BOOT_OPTION_FAILED"},
    {EFI_SOFTWARE_DXE_BS_DRIVER | EFI_SW_DXE_BS_EC_INVALID_IDE_PASSWORD, "EFI_SW_DXE_BS_EC_INVALID_IDE_PASSWORD"},
};

// The keys hold class and subclass bits together with a zero operation, so a value must be masked
// to those two fields before it is looked up here.
constexpr NamedValue kSoftwareSubclasses[] = {
    {EFI_SOFTWARE_UNSPECIFIED, "EFI_SOFTWARE_UNSPECIFIED"},
    {EFI_SOFTWARE_SEC, "EFI_SOFTWARE_SEC"},
    {EFI_SOFTWARE_PEI_CORE, "EFI_SOFTWARE_PEI_CORE"},
    {EFI_SOFTWARE_PEI_MODULE, "EFI_SOFTWARE_PEI_MODULE"},
    {EFI_SOFTWARE_DXE_CORE, "EFI_SOFTWARE_DXE_CORE"},
    {EFI_SOFTWARE_DXE_BS_DRIVER, "EFI_SOFTWARE_DXE_BS_DRIVER"},
    {EFI_SOFTWARE_DXE_RT_DRIVER, "EFI_SOFTWARE_DXE_RT_DRIVER"},
    {EFI_SOFTWARE_SMM_DRIVER, "EFI_SOFTWARE_SMM_DRIVER"},
    {EFI_SOFTWARE_EFI_APPLICATION, "EFI_SOFTWARE_EFI_APPLICATION"},
    {EFI_SOFTWARE_EFI_OS_LOADER, "EFI_SOFTWARE_EFI_OS_LOADER"},
    {EFI_SOFTWARE_RT, "EFI_SOFTWARE_RT"},
    {EFI_SOFTWARE_AL, "EFI_SOFTWARE_AL"},
    {EFI_SOFTWARE_EFI_BOOT_SERVICE, "EFI_SOFTWARE_EFI_BOOT_SERVICE"},
    {EFI_SOFTWARE_EFI_RUNTIME_SERVICE, "EFI_SOFTWARE_EFI_RUNTIME_SERVICE"},
    {EFI_SOFTWARE_EFI_DXE_SERVICE, "EFI_SOFTWARE_EFI_DXE_SERVICE"},
};

// Operations below EFI_SUBCLASS_SPECIFIC mean the same in every software subclass.
constexpr std::string_view kSoftwareProgressOperations[] = {
    "EFI_SW_PC_INIT",
    "EFI_SW_PC_LOAD",
    "EFI_SW_PC_INIT_BEGIN",
    "EFI_SW_PC_INIT_END",
    "EFI_SW_PC_AUTHENTICATE_BEGIN",
    "EFI_SW_PC_AUTHENTICATE_END",
    "EFI_SW_PC_INPUT_WAIT",
    "EFI_SW_PC_USER_SETUP",
};
// The position in the array is the operation number, as in the progress array above. An entry
// inserted or removed in the middle would rename all those after it; new names belong at the end,
// in numeric order.
constexpr std::string_view kSoftwareErrorOperations[] = {
    "EFI_SW_EC_NON_SPECIFIC",
    "EFI_SW_EC_LOAD_ERROR",
    "EFI_SW_EC_INVALID_PARAMETER",
    "EFI_SW_EC_UNSUPPORTED",
    "EFI_SW_EC_INVALID_BUFFER",
    "EFI_SW_EC_OUT_OF_RESOURCES",
    "EFI_SW_EC_ABORTED",
    "EFI_SW_EC_ILLEGAL_SOFTWARE_STATE",
    "EFI_SW_EC_ILLEGAL_HARDWARE_STATE",
    "EFI_SW_EC_START_ERROR",
    "EFI_SW_EC_BAD_DATE_TIME",
    "EFI_SW_EC_CFG_INVALID",
    "EFI_SW_EC_CFG_CLR_REQUEST",
    "EFI_SW_EC_CFG_DEFAULT",
    "EFI_SW_EC_PWD_INVALID",
    "EFI_SW_EC_PWD_CLR_REQUEST",
    "EFI_SW_EC_PWD_CLEARED",
    "EFI_SW_EC_EVENT_LOG_FULL",
    "EFI_SW_EC_WRITE_PROTECTED",
    "EFI_SW_EC_FV_CORRUPTED",
    "EFI_SW_EC_INCONSISTENT_MEMORY_MAP",
};

// Linear search that returns the first match, so a value listed twice would show only its earlier
// name. The template takes the array by reference to keep its length, which lets one function
// serve tables of different sizes.
template <size_t N>
std::optional<std::string> find(const NamedValue (&table)[N], EFI_STATUS_CODE_VALUE value) {
  for (const NamedValue& entry : table) {
    if (entry.value == value) return std::string(entry.name);
  }
  return std::nullopt;
}

std::string hex32(uint32_t value) {
  char text[16];
  // Eight digits after the prefix make 10 characters plus the NUL, which fits the buffer for every
  // 32-bit value.
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace

// Only error codes carry on to the severity switch; progress and debug codes are named by their
// kind, whatever their severity bits say. So 0x40000002 becomes "EFI_ERROR_CODE|EFI_ERROR_MINOR",
// but 0x40000001 is just "EFI_PROGRESS_CODE".
std::string statusCodeTypeName(EFI_STATUS_CODE_TYPE type) {
  switch (type & EFI_STATUS_CODE_TYPE_MASK) {
    case EFI_PROGRESS_CODE: return "EFI_PROGRESS_CODE";
    case EFI_DEBUG_CODE: return "EFI_DEBUG_CODE";
    case EFI_ERROR_CODE: break;
    // An unknown kind prints the whole type, including its severity and any other bits, so that
    // nothing reported is lost.
    default: return hex32(type);
  }
  switch (type & EFI_STATUS_CODE_SEVERITY_MASK) {
    case 0: return "EFI_ERROR_CODE";
    case EFI_ERROR_MINOR: return "EFI_ERROR_CODE|EFI_ERROR_MINOR";
    case EFI_ERROR_MAJOR: return "EFI_ERROR_CODE|EFI_ERROR_MAJOR";
    case EFI_ERROR_UNRECOVERED: return "EFI_ERROR_CODE|EFI_ERROR_UNRECOVERED";
    case EFI_ERROR_UNCONTAINED: return "EFI_ERROR_CODE|EFI_ERROR_UNCONTAINED";
    // Only the severity bits are printed here, because the kind is already spelled out: 0x20000002
    // gives "EFI_ERROR_CODE|0x20000000".
    default: return "EFI_ERROR_CODE|" + hex32(type & EFI_STATUS_CODE_SEVERITY_MASK);
  }
}

// The type matters as much as the value. 0x03040001 reported as progress is "EFI_SW_PC_LOAD
// (EFI_SOFTWARE_DXE_CORE)", and reported as an error it is "EFI_SW_EC_LOAD_ERROR
// (EFI_SOFTWARE_DXE_CORE)". Debug codes and unknown kinds have no value names.
std::optional<std::string> statusCodeValueName(EFI_STATUS_CODE_TYPE type, EFI_STATUS_CODE_VALUE value) {
  const EFI_STATUS_CODE_TYPE kind = type & EFI_STATUS_CODE_TYPE_MASK;
  if (kind != EFI_PROGRESS_CODE && kind != EFI_ERROR_CODE) return std::nullopt;
  // The exact tables must come first. Their checkpoints, such as 0xF0F070B0, are outside the
  // software class, and their other entries have subclass-specific or OEM operations, so the test
  // below would turn them all away.
  if (auto named = kind == EFI_PROGRESS_CODE ? find(kProgressCodes, value) : find(kErrorCodes, value)) return named;

  const uint32_t operation = value & EFI_STATUS_CODE_OPERATION_MASK;
  // From EFI_SUBCLASS_SPECIFIC upwards an operation's meaning depends on its subclass, so the
  // shared operation names would be wrong for it.
  if ((value & EFI_STATUS_CODE_CLASS_MASK) != EFI_SOFTWARE || operation >= EFI_SUBCLASS_SPECIFIC) return std::nullopt;
  auto subclass = find(kSoftwareSubclasses, value & (EFI_STATUS_CODE_CLASS_MASK | EFI_STATUS_CODE_SUBCLASS_MASK));
  if (!subclass) return std::nullopt;
  // The size check guards the index, since operations may run far past the names known here:
  // progress operation 7 is the last with a name, and 8 falls through to nullopt.
  if (kind == EFI_PROGRESS_CODE && operation < std::size(kSoftwareProgressOperations)) {
    return std::string(kSoftwareProgressOperations[operation]) + " (" + *subclass + ")";
  }
  // The error array is longer, with operation 20 its last name, so each kind is checked against
  // its own array.
  if (kind == EFI_ERROR_CODE && operation < std::size(kSoftwareErrorOperations)) {
    return std::string(kSoftwareErrorOperations[operation]) + " (" + *subclass + ")";
  }
  return std::nullopt;
}

}  // namespace qx::host
