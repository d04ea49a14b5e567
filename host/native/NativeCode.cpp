#include "host/native/NativeCode.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/time.h>
#include <ucontext.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "host/native/LegacyTimerPorts.h"

// The gate between host and native code. The host calls qx_native_call
// (System V: function, a0, a1, gate slot, a2, a3); it saves the host's
// callee-saved registers, stores its stack pointer in the gate slot and
// calls the function with the UEFI convention (arguments in RCX, RDX, R8,
// R9, 32 bytes of shadow space). Its own frame has ordinary unwind rules;
// the frames of native code are given rules that make them return to
// qx_native_return with the stack pointer of the gate slot.
extern "C" uint64_t qx_native_call(uint64_t function, uint64_t a0, uint64_t a1, uint64_t* gateSlot, uint64_t a2,
                                   uint64_t a3);
extern "C" char qx_native_return[];

asm(R"(
  .text
  .p2align 4
  .globl qx_native_call
  .hidden qx_native_call
  .type qx_native_call,@function
qx_native_call:
  .cfi_startproc
  pushq %rbp
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %rbp, 0
  pushq %rbx
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %rbx, 0
  pushq %r12
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r12, 0
  pushq %r13
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r13, 0
  pushq %r14
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r14, 0
  pushq %r15
  .cfi_adjust_cfa_offset 8
  .cfi_rel_offset %r15, 0
  subq $40, %rsp
  .cfi_adjust_cfa_offset 40
  movq %rsp, (%rcx)
  movq %rdi, %rax
  movq %rsi, %rcx
  cld
  callq *%rax
  .globl qx_native_return
  .hidden qx_native_return
qx_native_return:
  addq $40, %rsp
  .cfi_adjust_cfa_offset -40
  popq %r15
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r15
  popq %r14
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r14
  popq %r13
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r13
  popq %r12
  .cfi_adjust_cfa_offset -8
  .cfi_restore %r12
  popq %rbx
  .cfi_adjust_cfa_offset -8
  .cfi_restore %rbx
  popq %rbp
  .cfi_adjust_cfa_offset -8
  .cfi_restore %rbp
  retq
  .cfi_endproc
  .size qx_native_call, .-qx_native_call
)");

extern "C" void __register_frame(void* begin);
extern "C" void __deregister_frame(void* begin);

namespace qx::host::native {

namespace {

// The innermost gate's stack pointer, read by the unwind rules of native frames.
uint64_t gGateStackPointer = 0;
sigjmp_buf* gGateJump = nullptr;
unsigned gDepth = 0;

struct CodeRange {
  uint64_t begin = 0;
  uint64_t end = 0;
  std::vector<uint8_t>* unwindInfo = nullptr;
};
std::array<CodeRange, 8> gRanges{};

// What the signal handler saw, for call() to throw once it is back.
struct PendingFault {
  NativeFault::Kind kind;
  int signal;
  int code;
  uint64_t pc;
  uint64_t address;
  uint64_t errorCode;
  uint64_t rdx;  // the port of IN and OUT through DX
  uint8_t bytes[16];
};
PendingFault gFault{};

std::atomic<uint64_t> gServiceCalls{0};
uint64_t gCallsAtLastTick = 0;
uint64_t gIdleTicks = 0;
constexpr uint64_t kTickMs = 100;

struct sigaction gPrevious[65];
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

void appendUleb(std::vector<uint8_t>& out, uint64_t value) {
  do {
    uint8_t byte = value & 0x7F;
    value >>= 7;
    if (value != 0) byte |= 0x80;
    out.push_back(byte);
  } while (value != 0);
}

void append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void append64(std::vector<uint8_t>& out, uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void patch32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// One CIE and one FDE covering [begin, end) in .eh_frame form: the canonical
// frame address is the innermost gate's stack pointer and the return
// address is qx_native_return, wherever in the range the code stands.
std::vector<uint8_t> unwindInfoFor(uint64_t begin, uint64_t end) {
  constexpr uint8_t kDwCfaDefCfaExpression = 0x0F;
  constexpr uint8_t kDwCfaValExpression = 0x16;
  constexpr uint8_t kDwOpAddr = 0x03;
  constexpr uint8_t kDwOpDeref = 0x06;
  constexpr uint8_t kReturnAddressColumn = 16;
  std::vector<uint8_t> out;

  const size_t cie = out.size();
  append32(out, 0);  // length, patched below
  append32(out, 0);  // CIE id
  out.push_back(1);  // version
  for (char c : {'z', 'R', '\0'}) out.push_back(static_cast<uint8_t>(c));
  appendUleb(out, 1);   // code alignment
  out.push_back(0x78);  // data alignment -8
  appendUleb(out, kReturnAddressColumn);
  appendUleb(out, 1);                                    // augmentation data: the FDE pointer encoding
  out.push_back(0x00);                                   // absolute 8-byte pointers
  while ((out.size() - cie) % 8 != 0) out.push_back(0);  // DW_CFA_nop
  patch32(out, cie, static_cast<uint32_t>(out.size() - cie - 4));

  const size_t fde = out.size();
  append32(out, 0);
  append32(out, static_cast<uint32_t>(out.size() - cie));  // back to the CIE
  append64(out, begin);
  append64(out, end - begin);
  appendUleb(out, 0);  // no augmentation data
  out.push_back(kDwCfaDefCfaExpression);
  appendUleb(out, 10);
  out.push_back(kDwOpAddr);
  append64(out, reinterpret_cast<uint64_t>(&gGateStackPointer));
  out.push_back(kDwOpDeref);
  out.push_back(kDwCfaValExpression);
  appendUleb(out, kReturnAddressColumn);
  appendUleb(out, 9);
  out.push_back(kDwOpAddr);
  append64(out, reinterpret_cast<uint64_t>(qx_native_return));
  while ((out.size() - fde) % 8 != 0) out.push_back(0);
  patch32(out, fde, static_cast<uint32_t>(out.size() - fde - 4));
  append32(out, 0);  // end of the list
  return out;
}

bool inNativeRange(uint64_t address) {
  for (const CodeRange& range : gRanges) {
    if (range.end != 0 && address >= range.begin && address < range.end) return true;
  }
  return false;
}

void copyInstructionBytes(uint64_t pc, uint8_t (&bytes)[16]) {
  std::memset(bytes, 0, sizeof bytes);
  for (size_t i = 0; i < sizeof bytes && inNativeRange(pc + i); ++i) bytes[i] = reinterpret_cast<const uint8_t*>(pc)[i];
}

[[noreturn]] void leaveNative(NativeFault::Kind kind, int signal, const siginfo_t* info, const ucontext_t* context) {
  gFault.kind = kind;
  gFault.signal = signal;
  gFault.code = info != nullptr ? info->si_code : 0;
  gFault.pc = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
  gFault.address = info != nullptr ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
  gFault.errorCode = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_ERR]);
  gFault.rdx = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RDX]);
  copyInstructionBytes(gFault.pc, gFault.bytes);
  siglongjmp(*gGateJump, 1);
}

constexpr int kRegisterOrder[16] = {REG_RAX, REG_RCX, REG_RDX, REG_RBX, REG_RSP, REG_RBP, REG_RSI, REG_RDI,
                                    REG_R8,  REG_R9,  REG_R10, REG_R11, REG_R12, REG_R13, REG_R14, REG_R15};

// The control registers as firmware leaves them in long mode: paging,
// write protection and FPU handling on (CR0), PAE, global pages and SSE
// (CR4), no 5-level paging.
constexpr uint64_t kCr0 = 0x80050033;
constexpr uint64_t kCr4 = 0x000006A0;

// Reading a control register (MOV r64, CRn) is privileged, but firmware
// code runs where it is allowed and loaders read them to see how the
// machine is set up: the read is answered and the code goes on. Anything
// else privileged stays a fault.
bool emulateControlRegisterRead(ucontext_t* context, uint64_t pc) {
  uint8_t bytes[16];
  copyInstructionBytes(pc, bytes);
  size_t at = 0;
  uint8_t rex = 0;
  while (at < 4 && (bytes[at] == 0x66 || (bytes[at] >= 0x40 && bytes[at] <= 0x4F))) {
    if (bytes[at] >= 0x40) rex = bytes[at];
    ++at;
  }
  if (bytes[at] != 0x0F || bytes[at + 1] != 0x20 || (bytes[at + 2] & 0xC0) != 0xC0) return false;
  const unsigned control = ((bytes[at + 2] >> 3) & 7) | ((rex & 0x4) ? 8 : 0);
  const unsigned target = (bytes[at + 2] & 7) | ((rex & 0x1) ? 8 : 0);
  uint64_t value = 0;
  switch (control) {
    case 0: value = kCr0; break;
    case 2: value = 0; break;
    case 3: value = 0; break;
    case 4: value = kCr4; break;
    case 8: value = 0; break;
    default: return false;
  }
  context->uc_mcontext.gregs[kRegisterOrder[target]] = static_cast<greg_t>(value);
  context->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(pc + at + 3);
  return true;
}

// IN and OUT of the legacy timer's ports (LegacyTimerPorts.h).
bool emulatePortIo(ucontext_t* context, uint64_t pc) {
  uint8_t bytes[16];
  copyInstructionBytes(pc, bytes);
  size_t at = 0;
  bool operand16 = false;
  while (at < 4 && (bytes[at] == 0x66 || (bytes[at] >= 0x40 && bytes[at] <= 0x4F))) operand16 |= bytes[at++] == 0x66;
  const uint8_t op = bytes[at];
  greg_t* registers = context->uc_mcontext.gregs;
  uint16_t port = 0;
  size_t length = at + 1;
  if (op >= 0xE4 && op <= 0xE7) {
    port = bytes[at + 1];
    length = at + 2;
  } else if (op >= 0xEC && op <= 0xEF) {
    port = static_cast<uint16_t>(registers[REG_RDX]);
  } else {
    return false;
  }
  const unsigned width = (op & 1) == 0 ? 1 : operand16 ? 2 : 4;
  const bool in = (op & 2) == 0;
  if (in) {
    uint32_t value = 0;
    if (!legacyPortIn(port, width, value)) return false;
    const uint64_t mask = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
    auto rax = static_cast<uint64_t>(registers[REG_RAX]);
    rax = width == 4 ? value : (rax & ~mask) | value;
    registers[REG_RAX] = static_cast<greg_t>(rax);
  } else if (!legacyPortOut(port, width, static_cast<uint32_t>(registers[REG_RAX]))) {
    return false;
  }
  registers[REG_RIP] = static_cast<greg_t>(pc + length);
  return true;
}

void onFault(int signal, siginfo_t* info, void* raw) {
  auto* context = static_cast<ucontext_t*>(raw);
  const auto pc = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
  if (gGateJump != nullptr && inNativeRange(pc)) {
    if (signal == SIGSEGV && info->si_code == SI_KERNEL &&
        (emulateControlRegisterRead(context, pc) || emulatePortIo(context, pc))) {
      return;
    }
    leaveNative(NativeFault::Kind::Fault, signal, info, context);
  }
  // Not image code: the host's own fault goes to whoever handled it before
  // (the default action, or a sanitizer), as the instruction runs again.
  sigaction(signal, &gPrevious[signal], nullptr);
}

void onTick(int, siginfo_t*, void* raw) {
  const auto* context = static_cast<const ucontext_t*>(raw);
  const auto pc = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]);
  const uint64_t calls = gServiceCalls.load(std::memory_order_relaxed);
  if (calls != gCallsAtLastTick || !inNativeRange(pc)) {
    gCallsAtLastTick = calls;
    gIdleTicks = 0;
    return;
  }
  if (++gIdleTicks * kTickMs >= kSpinGuardMs && gGateJump != nullptr) {
    leaveNative(NativeFault::Kind::Spin, SIGALRM, nullptr, context);
  }
}

void installHandlers() {
  static bool stackReady = false;
  if (!stackReady) {
    // Faults from a native stack overflow need a stack of their own.
    static std::unique_ptr<uint8_t[]> alternate(new uint8_t[64 * 1024]);
    stack_t stack{};
    stack.ss_sp = alternate.get();
    stack.ss_size = 64 * 1024;
    sigaltstack(&stack, nullptr);
    stackReady = true;
  }
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signal : kFaultSignals) sigaction(signal, &action, &gPrevious[signal]);
  action.sa_sigaction = onTick;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigaction(SIGALRM, &action, &gPrevious[SIGALRM]);
  gCallsAtLastTick = gServiceCalls.load(std::memory_order_relaxed);
  gIdleTicks = 0;
  itimerval timer{};
  timer.it_interval.tv_usec = kTickMs * 1000;
  timer.it_value.tv_usec = kTickMs * 1000;
  setitimer(ITIMER_REAL, &timer, nullptr);
}

void removeHandlers() {
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  for (int signal : kFaultSignals) sigaction(signal, &gPrevious[signal], nullptr);
  sigaction(SIGALRM, &gPrevious[SIGALRM], nullptr);
}

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// What the instruction at a general-protection fault or an invalid-opcode
// trap was, from its first bytes.
std::string instructionKind(const uint8_t* bytes) {
  size_t at = 0;
  while (at < 4 && (bytes[at] == 0x66 || bytes[at] == 0x67 || bytes[at] == 0xF2 || bytes[at] == 0xF3 ||
                    (bytes[at] >= 0x40 && bytes[at] <= 0x4F))) {
    ++at;
  }
  const uint8_t op = bytes[at];
  const uint8_t next = bytes[at + 1];
  if ((op >= 0xE4 && op <= 0xE7) || (op >= 0xEC && op <= 0xEF) || (op >= 0x6C && op <= 0x6F)) {
    return "port I/O instruction";  // the port is added by describe()
  }
  switch (op) {
    case 0xF4: return "privileged instruction (HLT)";
    case 0xFA: return "privileged instruction (CLI)";
    case 0xFB: return "privileged instruction (STI)";
    case 0xCD: return "software interrupt (INT " + hex(next) + ")";
    case 0xCF: return "privileged instruction (IRET)";
    case 0x0F:
      switch (next) {
        case 0x00: return "privileged instruction (LLDT/LTR)";
        case 0x01: return "privileged instruction (descriptor table or system control)";
        case 0x06: return "privileged instruction (CLTS)";
        case 0x08: return "privileged instruction (INVD)";
        case 0x09: return "privileged instruction (WBINVD)";
        case 0x0B: return "invalid instruction (UD2)";
        case 0x20:
        case 0x22: return "privileged instruction (MOV to or from a control register)";
        case 0x21:
        case 0x23: return "privileged instruction (MOV to or from a debug register)";
        case 0x30: return "privileged instruction (WRMSR)";
        case 0x32: return "privileged instruction (RDMSR)";
        default: break;
      }
      break;
    default: break;
  }
  return {};
}

std::string describe(const PendingFault& fault) {
  if (fault.kind == NativeFault::Kind::Spin) {
    return "ran for " + std::to_string(kSpinGuardMs / 1000) + " s of wall time without calling the firmware";
  }
  std::string decoded = instructionKind(fault.bytes);
  if (decoded == "port I/O instruction") {
    size_t at = 0;
    while (at < 4 && (fault.bytes[at] == 0x66 || (fault.bytes[at] >= 0x40 && fault.bytes[at] <= 0x4F))) ++at;
    const uint8_t op = fault.bytes[at];
    const bool immediate = op >= 0xE4 && op <= 0xE7;
    const bool string = op >= 0x6C && op <= 0x6F;
    const uint64_t port = immediate ? fault.bytes[at + 1] : (fault.rdx & 0xFFFF);
    const bool in = string ? op <= 0x6D : (op & 2) == 0;
    decoded += std::string(" (") + (in ? "IN from" : "OUT to") + " port " + hex(port) + ")";
  }
  switch (fault.signal) {
    case SIGSEGV:
      if (fault.code == SI_KERNEL) {
        return decoded.empty() ? "general protection fault" : decoded;
      } else {
        const char* access = (fault.errorCode & 0x10) ? "executing" : (fault.errorCode & 0x2) ? "writing" : "reading";
        return std::string("page fault ") + access + " " + hex(fault.address);
      }
    case SIGBUS: return "bus error at " + hex(fault.address);
    case SIGILL: return decoded.empty() ? "invalid instruction" : decoded;
    case SIGFPE: return "arithmetic fault (divide error)";
    case SIGTRAP: return "breakpoint trap";
    default: return "signal " + std::to_string(fault.signal);
  }
}

}  // namespace

void addCodeRange(uint64_t begin, uint64_t end) {
  for (CodeRange& range : gRanges) {
    if (range.end != 0) continue;
    auto* info = new std::vector<uint8_t>(unwindInfoFor(begin, end));
    __register_frame(info->data());
    range = CodeRange{begin, end, info};
    return;
  }
  throw std::length_error("too many native code ranges");
}

void removeCodeRange(uint64_t begin, uint64_t end) {
  for (CodeRange& range : gRanges) {
    if (range.begin != begin || range.end != end) continue;
    __deregister_frame(range.unwindInfo->data());
    delete range.unwindInfo;
    range = CodeRange{};
    return;
  }
}

bool isNativeCode(uint64_t address) { return inNativeRange(address); }

void noteServiceCall() { gServiceCalls.fetch_add(1, std::memory_order_relaxed); }

unsigned depth() { return gDepth; }

uint64_t call(uint64_t function, uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3) {
  const uint64_t outerStackPointer = gGateStackPointer;
  sigjmp_buf* const outerJump = gGateJump;
  if (gDepth++ == 0) {
    installHandlers();
    resetLegacyPorts();
  }
  // The outer gate is current again before anything propagates further:
  // the unwinder's search reads it for the outer native frames.
  const auto leave = [&] {
    gGateStackPointer = outerStackPointer;
    gGateJump = outerJump;
    if (--gDepth == 0) removeHandlers();
  };
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) != 0) {
    leave();
    const PendingFault fault = gFault;
    throw NativeFault(fault.kind, fault.signal, fault.pc, describe(fault));
  }
  gGateJump = &jump;
  uint64_t result = 0;
  try {
    result = qx_native_call(function, a0, a1, &gGateStackPointer, a2, a3);
  } catch (...) {
    leave();
    throw;
  }
  leave();
  return result;
}

}  // namespace qx::host::native
