/*
 * Runs a software TPM through libtpms, which holds a single TPM per process. gLiveEngine names the
 * engine that the context-free callbacks serve; constructing another engine terminates the one
 * before it. At start libtpms fetches the saved state through loadData, and later changes come
 * back through storeData into permanentState_ and on to the writer. Commands go through execute,
 * which refuses to work for an engine that is no longer live.
 */
#include "host/tpm/LibtpmsEngine.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <libtpms/tpm_error.h>
#include <libtpms/tpm_library.h>
#include <libtpms/tpm_memory.h>
#include <libtpms/tpm_nvfilename.h>

namespace qx::host::tpm {

namespace {

// Not an owner: the constructor sets it, and the destructor or the next constructor clears it.
LibtpmsEngine* gLiveEngine = nullptr;

}  // namespace

// libtpms reaches its storage through plain C callbacks without a context:
// they serve the live engine.
struct LibtpmsCallbacks {
  static TPM_RESULT nvramInit() { return TPM_SUCCESS; }

  static TPM_RESULT loadData(unsigned char** data, uint32_t* length, uint32_t, const char* name) {
    // Only the permanent state outlives a power cycle; a TPM without one
    // (and every volatile blob) reads as "not there", which makes libtpms
    // start from its defaults.
    if (!gLiveEngine || std::strcmp(name, TPM_PERMANENT_ALL_NAME) != 0 || gLiveEngine->permanentState_.empty()) {
      return TPM_RETRY;
    }
    const auto& state = gLiveEngine->permanentState_;
    // libtpms takes over this buffer and frees it itself, so it must come from its own allocator.
    if (TPM_Malloc(data, static_cast<uint32_t>(state.size())) != TPM_SUCCESS) return TPM_FAIL;
    std::memcpy(*data, state.data(), state.size());
    *length = static_cast<uint32_t>(state.size());
    return TPM_SUCCESS;
  }

  static TPM_RESULT storeData(const unsigned char* data, uint32_t length, uint32_t, const char* name) {
    if (!gLiveEngine) return TPM_FAIL;
    // Other blobs are dropped yet reported as stored, so libtpms carries on. The writer receives
    // the complete new state each time, not a difference.
    if (std::strcmp(name, TPM_PERMANENT_ALL_NAME) == 0) {
      gLiveEngine->permanentState_.assign(data, data + length);
      if (gLiveEngine->writer_) gLiveEngine->writer_(gLiveEngine->permanentState_);
    }
    return TPM_SUCCESS;
  }

  static TPM_RESULT deleteName(uint32_t, const char*, TPM_BOOL) { return TPM_SUCCESS; }
  static TPM_RESULT ioInit() { return TPM_SUCCESS; }
  static TPM_RESULT locality(TPM_MODIFIER_INDICATOR* locality, uint32_t) {
    *locality = 0;
    return TPM_SUCCESS;
  }
  // The machine has no physical-presence pin: presence is asserted by
  // command (TSC_PhysicalPresence) or not at all.
  static TPM_RESULT physicalPresence(TPM_BOOL* present, uint32_t) {
    *present = FALSE;
    return TPM_SUCCESS;
  }
};

LibtpmsEngine::LibtpmsEngine(TpmVersion version, std::vector<uint8_t> permanentState, StateWriter writer)
    : version_(version), permanentState_(std::move(permanentState)), writer_(std::move(writer)) {
  if (gLiveEngine) {
    // Terminating before the pointer is cleared lets any callback made meanwhile still find the
    // old engine.
    TPMLIB_Terminate();
    gLiveEngine = nullptr;
  }
  static libtpms_callbacks callbacks{};
  callbacks.sizeOfStruct = sizeof(callbacks);
  callbacks.tpm_nvram_init = &LibtpmsCallbacks::nvramInit;
  callbacks.tpm_nvram_loaddata = &LibtpmsCallbacks::loadData;
  callbacks.tpm_nvram_storedata = &LibtpmsCallbacks::storeData;
  callbacks.tpm_nvram_deletename = &LibtpmsCallbacks::deleteName;
  callbacks.tpm_io_init = &LibtpmsCallbacks::ioInit;
  callbacks.tpm_io_getlocality = &LibtpmsCallbacks::locality;
  callbacks.tpm_io_getphysicalpresence = &LibtpmsCallbacks::physicalPresence;

  // The version and the callbacks must both be set before TPMLIB_MainInit, which starts the chosen
  // TPM and loads its state through them.
  TPM_RESULT result =
      TPMLIB_ChooseTPMVersion(version == TpmVersion::Tpm12 ? TPMLIB_TPM_VERSION_1_2 : TPMLIB_TPM_VERSION_2);
  if (result == TPM_SUCCESS) result = TPMLIB_RegisterCallbacks(&callbacks);
  if (result != TPM_SUCCESS)
    throw std::runtime_error("libtpms refuses the TPM version (" + std::to_string(result) + ")");
  // Set before the start because loadData reads it; otherwise it would answer TPM_RETRY and the
  // saved state would be ignored.
  gLiveEngine = this;
  result = TPMLIB_MainInit();
  if (result != TPM_SUCCESS) {
    // A constructor that throws gets no destructor call, so the cleanup happens here. Clearing the
    // pointer first keeps callbacks during termination away from this object.
    gLiveEngine = nullptr;
    TPMLIB_Terminate();
    throw std::runtime_error("libtpms cannot start the TPM from its saved state (" + std::to_string(result) + ")");
  }
}

LibtpmsEngine::~LibtpmsEngine() {
  // An engine already replaced by a newer one must not shut that one down.
  if (gLiveEngine == this) {
    TPMLIB_Terminate();
    gLiveEngine = nullptr;
  }
}

bool LibtpmsEngine::live() const { return gLiveEngine == this; }

std::vector<uint8_t> LibtpmsEngine::execute(std::span<const uint8_t> command) {
  if (!live()) throw std::logic_error("the TPM engine was terminated by another machine's power-on");
  // TPMLIB_Process takes a non-const pointer, hence the copy.
  std::vector<uint8_t> input(command.begin(), command.end());
  unsigned char* response = nullptr;
  uint32_t responseSize = 0;
  uint32_t responseBufferSize = 0;
  TPM_RESULT result =
      TPMLIB_Process(&response, &responseSize, &responseBufferSize, input.data(), static_cast<uint32_t>(input.size()));
  std::vector<uint8_t> answer;
  // Errors the TPM itself reports are encoded in the response bytes; an empty answer means libtpms
  // failed to process the command or gave no response.
  if (result == TPM_SUCCESS && response) answer.assign(response, response + responseSize);
  // The response buffer was allocated by libtpms and is released on success and failure alike.
  TPM_Free(response);
  return answer;
}

}  // namespace qx::host::tpm
