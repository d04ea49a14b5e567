/*
 * Fills a UEFI boot services table with functions that pass each call on to the host's own
 * services. Each service goes through Firmware::enter() first, even when it then refuses its
 * arguments, and takes from the result the part it needs: pool, events, handle database, images or
 * watchdog. Most of the functions only forward; the others check pointers, repack host vectors
 * into pool buffers or unpack variadic lists. The constructor puts the functions into the table
 * between startTable and sealTable. The functions hold no state of their own, so everything that
 * lasts between calls lives in the Firmware object.
 */
#include "host/core/BootServicesTable.h"

#include <cstring>
#include <vector>

#include "host/core/Crc32.h"
#include "host/core/Firmware.h"
#include "host/core/ServiceTableHeader.h"
#include "host/images/ImageService.h"
#include "host/machine/Timeline.h"

namespace qx::host {
namespace {

// Copies host results into a pool buffer the caller frees with FreePool.
template <typename T>
EFI_STATUS copyToPool(Firmware& firmware, const std::vector<T>& items, T** buffer) {
  // T is a handle or an interface pointer: the buffer holds the pointers themselves.
  const size_t bytes = items.size() * sizeof(T);  // NOLINT(bugprone-sizeof-expression)
  // The memory comes from the firmware's pool and not from the host's heap, because the caller
  // hands it back through FreePool. On failure *buffer is left as it was.
  void* memory = firmware.pool().allocate(EfiBootServicesData, bytes);
  if (memory == nullptr) return EFI_OUT_OF_RESOURCES;
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  if (!items.empty()) std::memcpy(memory, items.data(), bytes);
  *buffer = static_cast<T*>(memory);
  return EFI_SUCCESS;
}

// Reads the (GUID, interface) pairs of a variadic protocol call up to its
// NULL GUID; false for a list without one within kMaxProtocolPairs.
bool readProtocolPairs(__builtin_ms_va_list& arguments, std::vector<HandleDatabase::ProtocolInterfacePair>& pairs) {
  // The GUID is read and tested before its interface, since the closing NULL has no partner and
  // reading one would run past the arguments. The limit is tested only once another pair has
  // turned up, so a list of exactly kMaxProtocolPairs pairs followed by NULL is still accepted.
  for (;;) {
    const auto* protocol = __builtin_va_arg(arguments, const EFI_GUID*);
    if (protocol == nullptr) return true;
    void* interface = __builtin_va_arg(arguments, void*);
    if (pairs.size() == BootServicesTable::kMaxProtocolPairs) return false;
    pairs.push_back({protocol, interface});
  }
}

// --- task priority ------------------------------------------------------------

EFI_TPL EFIAPI raiseTpl(EFI_TPL newTpl) { return Firmware::enter().events().raiseTpl(newTpl); }
VOID EFIAPI restoreTpl(EFI_TPL oldTpl) { Firmware::enter().events().restoreTpl(oldTpl); }

// --- memory -------------------------------------------------------------------

EFI_STATUS EFIAPI allocatePages(EFI_ALLOCATE_TYPE type, EFI_MEMORY_TYPE memoryType, UINTN pages,
                                EFI_PHYSICAL_ADDRESS* memory) {
  return Firmware::enter().pool().allocatePages(type, memoryType, pages, memory);
}

EFI_STATUS EFIAPI freePages(EFI_PHYSICAL_ADDRESS memory, UINTN pages) {
  return Firmware::enter().pool().freePages(memory, pages);
}

EFI_STATUS EFIAPI getMemoryMap(UINTN* mapSize, EFI_MEMORY_DESCRIPTOR* map, UINTN* mapKey, UINTN* descriptorSize,
                               UINT32* descriptorVersion) {
  Pool& pool = Firmware::enter().pool();
  if (mapSize == nullptr) return EFI_INVALID_PARAMETER;
  const auto descriptors = pool.memoryMap();
  const UINTN needed = descriptors.size() * BootServicesTable::kMemoryDescriptorStride;
  // The stride and version are reported before the size is checked, so a first call with *mapSize
  // of 0 already learns how large a descriptor is along with the size it needs.
  if (descriptorSize != nullptr) *descriptorSize = BootServicesTable::kMemoryDescriptorStride;
  if (descriptorVersion != nullptr) *descriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  if (*mapSize < needed) {
    *mapSize = needed;
    return EFI_BUFFER_TOO_SMALL;
  }
  // Tested only after the size, because asking for the size with a NULL map is the normal first
  // call and has to get EFI_BUFFER_TOO_SMALL. NULL is an error only when the caller claims to have
  // room.
  if (map == nullptr) return EFI_INVALID_PARAMETER;
  auto* out = reinterpret_cast<uint8_t*>(map);
  // Clears the whole area first, so that any bytes between the end of a descriptor and the next
  // stride are zero and not left over from the caller.
  std::memset(out, 0, needed);
  for (size_t index = 0; index < descriptors.size(); ++index) {
    // Descriptors are placed by the stride and not by sizeof, so the map cannot be walked with
    // map[i]: descriptor 2 begins 2 * kMemoryDescriptorStride bytes in. Callers have to step by
    // the descriptor size they were given.
    std::memcpy(out + index * BootServicesTable::kMemoryDescriptorStride, &descriptors[index],
                sizeof(EFI_MEMORY_DESCRIPTOR));
  }
  *mapSize = needed;
  // The key belongs to the map just copied, and the caller passes it to ExitBootServices. Nothing
  // in this function allocates from the pool between memoryMap and here; an allocation added there
  // could make the key and the map disagree.
  if (mapKey != nullptr) *mapKey = pool.mapKey();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI allocatePool(EFI_MEMORY_TYPE type, UINTN size, VOID** buffer) {
  return Firmware::enter().pool().allocatePool(type, size, buffer);
}

EFI_STATUS EFIAPI freePool(VOID* buffer) { return Firmware::enter().pool().free(buffer); }

// --- events and timers ----------------------------------------------------------

EFI_STATUS EFIAPI createEvent(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction, VOID* notifyContext,
                              EFI_EVENT* event) {
  // The same host call as in createEventEx, with nullptr for the event group: an event made here
  // belongs to none.
  return Firmware::enter().events().createEvent(type, notifyTpl, notifyFunction, notifyContext, nullptr, event);
}

EFI_STATUS EFIAPI createEventEx(UINT32 type, EFI_TPL notifyTpl, EFI_EVENT_NOTIFY notifyFunction,
                                const VOID* notifyContext, const EFI_GUID* eventGroup, EFI_EVENT* event) {
  return Firmware::enter().events().createEvent(type, notifyTpl, notifyFunction, notifyContext, eventGroup, event);
}

EFI_STATUS EFIAPI setTimer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 triggerTime) {
  return Firmware::enter().events().setTimer(event, type, triggerTime);
}

EFI_STATUS EFIAPI waitForEvent(UINTN count, EFI_EVENT* events, UINTN* index) {
  return Firmware::enter().events().waitForEvent(count, events, index);
}

EFI_STATUS EFIAPI signalEvent(EFI_EVENT event) { return Firmware::enter().events().signalEvent(event); }
EFI_STATUS EFIAPI closeEvent(EFI_EVENT event) { return Firmware::enter().events().closeEvent(event); }
EFI_STATUS EFIAPI checkEvent(EFI_EVENT event) {
  EventService& events = Firmware::enter().events();
  const EFI_STATUS status = events.checkEvent(event);
  // A driver that polls an event in a loop comes through here on each round, so a not-ready answer
  // idles before it returns. The status was taken before the idling, so an event signalled in the
  // meantime is seen by the next call and not by this one.
  if (status == EFI_NOT_READY) events.idleUntilNextTick();
  return status;
}

// --- protocol handlers ----------------------------------------------------------

EFI_STATUS EFIAPI installProtocolInterface(EFI_HANDLE* handle, const EFI_GUID* protocol, EFI_INTERFACE_TYPE type,
                                           VOID* interface) {
  HandleDatabase& handles = Firmware::enter().handles();
  // The handle database takes the GUID by reference, so NULL has to be caught here, before it is
  // dereferenced. EFI_NATIVE_INTERFACE is the only interface type accepted.
  if (protocol == nullptr || type != EFI_NATIVE_INTERFACE) return EFI_INVALID_PARAMETER;
  return handles.installProtocol(handle, *protocol, interface);
}

EFI_STATUS EFIAPI reinstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* oldInterface,
                                             VOID* newInterface) {
  HandleDatabase& handles = Firmware::enter().handles();
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  return handles.reinstallProtocol(handle, *protocol, oldInterface, newInterface);
}

EFI_STATUS EFIAPI uninstallProtocolInterface(EFI_HANDLE handle, const EFI_GUID* protocol, VOID* interface) {
  HandleDatabase& handles = Firmware::enter().handles();
  if (protocol == nullptr) return EFI_INVALID_PARAMETER;
  return handles.uninstallProtocol(handle, *protocol, interface);
}

// A protocol asked for that no handle carries is one the machine lacks:
// the report of the native image asking lists it.
EFI_STATUS noted(Firmware& firmware, const EFI_GUID* protocol, EFI_STATUS status) {
  // Both conditions matter. A failed call on one handle, while another handle carries the
  // protocol, says nothing about the machine and is not counted. The status goes back unchanged,
  // so callers can wrap a result in noted without altering what the driver sees.
  if (EFI_ERROR(status) && protocol != nullptr && firmware.handles().handlesWith(*protocol).empty()) {
    firmware.images().countMissingProtocol(*protocol);
  }
  return status;
}

EFI_STATUS EFIAPI handleProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface) {
  Firmware& firmware = Firmware::enter();
  // HandleProtocol is an OpenProtocol without agent or controller. The open runs first, as an
  // argument, so noted searches the database as the call left it.
  return noted(firmware, protocol,
               firmware.handles().openProtocol(handle, protocol, interface, nullptr, nullptr,
                                               EFI_OPEN_PROTOCOL_BY_HANDLE_PROTOCOL));
}

EFI_STATUS EFIAPI registerProtocolNotify(const EFI_GUID* protocol, EFI_EVENT event, VOID** registration) {
  return Firmware::enter().handles().registerProtocolNotify(protocol, event, registration);
}

EFI_STATUS EFIAPI locateHandle(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol, VOID* searchKey,
                               UINTN* bufferSize, EFI_HANDLE* buffer) {
  return Firmware::enter().handles().locateHandle(searchType, protocol, searchKey, bufferSize, buffer);
}

EFI_STATUS EFIAPI locateDevicePath(const EFI_GUID* protocol, EFI_DEVICE_PATH_PROTOCOL** devicePath,
                                   EFI_HANDLE* device) {
  return Firmware::enter().handles().locateDevicePath(protocol, devicePath, device);
}

EFI_STATUS EFIAPI installConfigurationTable(const EFI_GUID* guid, VOID* table) {
  return Firmware::enter().setConfigurationTable(guid, table);
}

// --- images -----------------------------------------------------------------------

EFI_STATUS EFIAPI loadImage(BOOLEAN bootPolicy, EFI_HANDLE parentImage, EFI_DEVICE_PATH_PROTOCOL* devicePath,
                            VOID* sourceBuffer, UINTN sourceSize, EFI_HANDLE* imageHandle) {
  return Firmware::enter().images().loadImage(bootPolicy, parentImage, devicePath, sourceBuffer, sourceSize,
                                              imageHandle);
}

EFI_STATUS EFIAPI startImage(EFI_HANDLE imageHandle, UINTN* exitDataSize, CHAR16** exitData) {
  return Firmware::enter().images().startImage(imageHandle, exitDataSize, exitData);
}

EFI_STATUS EFIAPI exitImage(EFI_HANDLE imageHandle, EFI_STATUS exitStatus, UINTN exitDataSize, CHAR16* exitData) {
  return Firmware::enter().images().exit(imageHandle, exitStatus, exitDataSize, exitData);
}

EFI_STATUS EFIAPI unloadImage(EFI_HANDLE imageHandle) { return Firmware::enter().images().unloadImage(imageHandle); }

EFI_STATUS EFIAPI exitBootServices(EFI_HANDLE imageHandle, UINTN mapKey) {
  return Firmware::enter().exitBootServices(imageHandle, mapKey);
}

// --- miscellaneous ------------------------------------------------------------------

EFI_STATUS EFIAPI getNextMonotonicCount(UINT64* count) {
  Firmware& firmware = Firmware::enter();
  // Checked before the counter is read, so a refused call does not use up a value.
  if (count == nullptr) return EFI_INVALID_PARAMETER;
  *count = firmware.nextMonotonicCount();
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI stall(UINTN microseconds) {
  Firmware::enter().events().stall(microseconds);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI setWatchdogTimer(UINTN timeout, UINT64 code, UINTN dataSize, const CHAR16* data) {
  Firmware& firmware = Firmware::enter();
  // Recorded before the watchdog is set, so the timeline holds the request whatever status comes
  // back. A timeout of 0 is written as disarmed; 300 gives "watchdog armed for 300 s".
  firmware.timeline().record(
      "watchdog", {{"timeout_s", timeout}, {"code", code}},
      timeout == 0 ? std::string("watchdog disarmed") : "watchdog armed for " + std::to_string(timeout) + " s");
  return firmware.watchdog().set(timeout, code, dataSize, data);
}

// --- driver support -------------------------------------------------------------------

EFI_STATUS EFIAPI connectController(EFI_HANDLE controller, EFI_HANDLE* driverImages,
                                    EFI_DEVICE_PATH_PROTOCOL* remainingDevicePath, BOOLEAN recursive) {
  // BOOLEAN is a plain byte in UEFI, so any value other than FALSE is taken as a recursive
  // request.
  return Firmware::enter().connectController(controller, driverImages, remainingDevicePath, recursive != FALSE);
}

EFI_STATUS EFIAPI disconnectController(EFI_HANDLE controller, EFI_HANDLE driverImage, EFI_HANDLE child) {
  return Firmware::enter().disconnectController(controller, driverImage, child);
}

// --- open and close protocol -------------------------------------------------------------

EFI_STATUS EFIAPI openProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, VOID** interface, EFI_HANDLE agent,
                               EFI_HANDLE controller, UINT32 attributes) {
  Firmware& firmware = Firmware::enter();
  // Shares the host call with handleProtocol, but passes on the caller's agent, controller and
  // attributes, which closeProtocol and openProtocolInformation later take or report.
  return noted(firmware, protocol,
               firmware.handles().openProtocol(handle, protocol, interface, agent, controller, attributes));
}

EFI_STATUS EFIAPI closeProtocol(EFI_HANDLE handle, const EFI_GUID* protocol, EFI_HANDLE agent, EFI_HANDLE controller) {
  return Firmware::enter().handles().closeProtocol(handle, protocol, agent, controller);
}

EFI_STATUS EFIAPI openProtocolInformation(EFI_HANDLE handle, const EFI_GUID* protocol,
                                          EFI_OPEN_PROTOCOL_INFORMATION_ENTRY** entryBuffer, UINTN* entryCount) {
  Firmware& firmware = Firmware::enter();
  if (entryBuffer == nullptr || entryCount == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_OPEN_PROTOCOL_INFORMATION_ENTRY> entries;
  // The entries are gathered in a host vector first, so a failed lookup returns before anything is
  // allocated from the pool.
  EFI_STATUS status = firmware.handles().openProtocolInformation(handle, protocol, entries);
  if (EFI_ERROR(status)) return status;
  status = copyToPool(firmware, entries, entryBuffer);
  // The count is written only once the buffer exists. When the lookup or the allocation fails,
  // both outputs keep the caller's values.
  if (status == EFI_SUCCESS) *entryCount = entries.size();
  return status;
}

// --- library services ----------------------------------------------------------------------

EFI_STATUS EFIAPI protocolsPerHandle(EFI_HANDLE handle, EFI_GUID*** protocolBuffer, UINTN* protocolCount) {
  Firmware& firmware = Firmware::enter();
  if (protocolBuffer == nullptr || protocolCount == nullptr) return EFI_INVALID_PARAMETER;
  std::vector<EFI_GUID*> protocols;
  EFI_STATUS status = firmware.handles().protocolsPerHandle(handle, protocols);
  if (EFI_ERROR(status)) return status;
  // The array belongs to the caller, who frees it with FreePool. Its elements are pointers to
  // GUIDs that were not copied, so only the array itself may be freed.
  status = copyToPool(firmware, protocols, protocolBuffer);
  if (status == EFI_SUCCESS) *protocolCount = protocols.size();
  return status;
}

EFI_STATUS EFIAPI locateHandleBuffer(EFI_LOCATE_SEARCH_TYPE searchType, const EFI_GUID* protocol, VOID* searchKey,
                                     UINTN* handleCount, EFI_HANDLE** buffer) {
  Firmware& firmware = Firmware::enter();
  if (handleCount == nullptr || buffer == nullptr) return EFI_INVALID_PARAMETER;
  *handleCount = 0;
  *buffer = nullptr;
  HandleDatabase& handles = firmware.handles();
  UINTN size = 0;
  // Asks for the size first: with size 0 and no buffer, EFI_BUFFER_TOO_SMALL is the answer that
  // means handles were found. Any other status goes straight back to the caller, with the count at
  // 0 and the buffer at NULL from above.
  EFI_STATUS status = handles.locateHandle(searchType, protocol, searchKey, &size, nullptr);
  if (status != EFI_BUFFER_TOO_SMALL) return status;
  auto* handleArray = static_cast<EFI_HANDLE*>(firmware.pool().allocate(EfiBootServicesData, size));
  if (handleArray == nullptr) return EFI_OUT_OF_RESOURCES;
  // Runs the same search again, now into the buffer. size is in bytes and is passed by address, so
  // the count is worked out from its value after this call: 24 bytes are 3 handles of 8 bytes.
  status = handles.locateHandle(searchType, protocol, searchKey, &size, handleArray);
  if (EFI_ERROR(status)) {
    // The caller has not been given the buffer yet, so it must be released here or nobody could
    // free it.
    firmware.pool().free(handleArray);
    return status;
  }
  *buffer = handleArray;
  *handleCount = size / sizeof(EFI_HANDLE);
  return EFI_SUCCESS;
}

EFI_STATUS EFIAPI locateProtocol(const EFI_GUID* protocol, VOID* registration, VOID** interface) {
  Firmware& firmware = Firmware::enter();
  return noted(firmware, protocol, firmware.handles().locateProtocol(protocol, registration, interface));
}

EFI_STATUS EFIAPI installMultipleProtocolInterfaces(EFI_HANDLE* handle, ...) {
  HandleDatabase& handles = Firmware::enter().handles();
  std::vector<HandleDatabase::ProtocolInterfacePair> pairs;
  // EFIAPI functions on x64 use the Microsoft calling convention, whose variadic arguments are
  // laid out differently from those of the System V convention. The ordinary va_list would read
  // the wrong places, so the __builtin_ms_ forms are needed throughout, also in readProtocolPairs.
  __builtin_ms_va_list arguments;
  __builtin_ms_va_start(arguments, handle);
  const bool terminated = readProtocolPairs(arguments, pairs);
  __builtin_ms_va_end(arguments);
  // The whole list is read before the database is touched, so a list without its closing NULL
  // installs nothing, not even the pairs that were read. The check comes after
  // __builtin_ms_va_end, so both outcomes close the argument list.
  if (!terminated) return EFI_INVALID_PARAMETER;
  return handles.installMultiple(handle, pairs);
}

EFI_STATUS EFIAPI uninstallMultipleProtocolInterfaces(EFI_HANDLE handle, ...) {
  HandleDatabase& handles = Firmware::enter().handles();
  std::vector<HandleDatabase::ProtocolInterfacePair> pairs;
  __builtin_ms_va_list arguments;
  __builtin_ms_va_start(arguments, handle);
  const bool terminated = readProtocolPairs(arguments, pairs);
  __builtin_ms_va_end(arguments);
  // As with installing, an unterminated list is refused before any of its protocols is removed.
  if (!terminated) return EFI_INVALID_PARAMETER;
  return handles.uninstallMultiple(handle, pairs);
}

// --- CRC and memory utilities ------------------------------------------------------------------

EFI_STATUS EFIAPI calculateCrc32(VOID* data, UINTN dataSize, UINT32* crc) {
  // The result is not used; the call is made for its own effect, so that this service enters the
  // firmware like the others. copyMem and setMem do the same.
  Firmware::enter();
  // An empty range is an error here, unlike in copyMem and setMem, where a length of 0 does
  // nothing.
  if (data == nullptr || dataSize == 0 || crc == nullptr) return EFI_INVALID_PARAMETER;
  *crc = crc32(data, dataSize);
  return EFI_SUCCESS;
}

// Both may overlap their source and destination, as UEFI allows.
VOID EFIAPI copyMem(VOID* destination, VOID* source, UINTN length) {
  Firmware::enter();
  // memmove because the ranges may overlap. The length is tested since the C library does not
  // allow null pointers even for zero bytes, while a driver may pass them with a length of 0.
  if (length != 0) std::memmove(destination, source, length);
}

VOID EFIAPI setMem(VOID* buffer, UINTN size, UINT8 value) {
  Firmware::enter();
  // UEFI puts the size before the value and memset the value before the size, so the two arguments
  // change places here.
  if (size != 0) std::memset(buffer, value, size);
}

}  // namespace

BootServicesTable::BootServicesTable() {
  // Sets up the header before the service pointers are filled in. A service added to this table
  // needs its assignment between this call and sealTable.
  startTable(table_, EFI_BOOT_SERVICES_SIGNATURE, EFI_BOOT_SERVICES_REVISION);
  table_.RaiseTPL = raiseTpl;
  table_.RestoreTPL = restoreTpl;
  table_.AllocatePages = allocatePages;
  table_.FreePages = freePages;
  table_.GetMemoryMap = getMemoryMap;
  table_.AllocatePool = allocatePool;
  table_.FreePool = freePool;
  table_.CreateEvent = createEvent;
  table_.SetTimer = setTimer;
  table_.WaitForEvent = waitForEvent;
  table_.SignalEvent = signalEvent;
  table_.CloseEvent = closeEvent;
  table_.CheckEvent = checkEvent;
  table_.InstallProtocolInterface = installProtocolInterface;
  table_.ReinstallProtocolInterface = reinstallProtocolInterface;
  table_.UninstallProtocolInterface = uninstallProtocolInterface;
  table_.HandleProtocol = handleProtocol;
  table_.RegisterProtocolNotify = registerProtocolNotify;
  table_.LocateHandle = locateHandle;
  table_.LocateDevicePath = locateDevicePath;
  table_.InstallConfigurationTable = installConfigurationTable;
  table_.LoadImage = loadImage;
  table_.StartImage = startImage;
  table_.Exit = exitImage;
  table_.UnloadImage = unloadImage;
  table_.ExitBootServices = exitBootServices;
  table_.GetNextMonotonicCount = getNextMonotonicCount;
  table_.Stall = stall;
  table_.SetWatchdogTimer = setWatchdogTimer;
  table_.ConnectController = connectController;
  table_.DisconnectController = disconnectController;
  table_.OpenProtocol = openProtocol;
  table_.CloseProtocol = closeProtocol;
  table_.OpenProtocolInformation = openProtocolInformation;
  table_.ProtocolsPerHandle = protocolsPerHandle;
  table_.LocateHandleBuffer = locateHandleBuffer;
  table_.LocateProtocol = locateProtocol;
  table_.InstallMultipleProtocolInterfaces = installMultipleProtocolInterfaces;
  table_.UninstallMultipleProtocolInterfaces = uninstallMultipleProtocolInterfaces;
  table_.CalculateCrc32 = calculateCrc32;
  table_.CopyMem = copyMem;
  table_.SetMem = setMem;
  table_.CreateEventEx = createEventEx;
  // Has to stay last, when all the pointers above are in place: UEFI defines the header's CRC32
  // over the whole table, so a pointer changed afterwards would no longer match it.
  sealTable(table_);
}

}  // namespace qx::host
