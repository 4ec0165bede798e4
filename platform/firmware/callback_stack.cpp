// The callback stack: one mapping per boot, switched to by a small register switch, told to the
// address sanitizer as a fiber when it watches. A fault in the guard page jumps back to the host
// stack.
#include "platform/firmware/callback_stack.h"

#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define DXE_FIBERS 1
#endif
#endif

namespace emu {
namespace {

constexpr size_t kPage = 4096;
constexpr uint64_t kFill = 0x5AC3A55AC35A3CA5ULL;

thread_local CallbackStack* tActive = nullptr; // the stack a run is on, for the fault handler
// A stack left by the last boot of this thread, still filled: the next boot takes it over.
thread_local uint8_t* tSpare = nullptr;
struct sigaction gPrevious {};
std::atomic<CallbackStack*> gBootStack{
    nullptr}; // the running boot's stack, for faults outside runs

void StartSwitch(void** FakeStack, const void* Bottom, size_t Size) {
#ifdef DXE_FIBERS
  __sanitizer_start_switch_fiber(FakeStack, Bottom, Size);
#else
  (void)FakeStack, (void)Bottom, (void)Size;
#endif
}

void FinishSwitch(void* FakeStack, const void** Bottom, size_t* Size) {
#ifdef DXE_FIBERS
  __sanitizer_finish_switch_fiber(FakeStack, Bottom, Size);
#else
  (void)FakeStack, (void)Bottom, (void)Size;
#endif
}

// Saves the callee-saved registers and the floating-point control words on the current stack,
// stores its pointer in *From, and resumes the stack To was saved from the same way. No signal
// mask is saved or restored: it is the same on both stacks.
extern "C" void DxeSwitchStack(void** From, void* To);
asm(R"(
  .text
  .globl DxeSwitchStack
  .type DxeSwitchStack, @function
DxeSwitchStack:
  pushq %rbp
  pushq %rbx
  pushq %r12
  pushq %r13
  pushq %r14
  pushq %r15
  subq $8, %rsp
  stmxcsr (%rsp)
  fnstcw 4(%rsp)
  movq %rsp, (%rdi)
  movq %rsi, %rsp
  ldmxcsr (%rsp)
  fldcw 4(%rsp)
  addq $8, %rsp
  popq %r15
  popq %r14
  popq %r13
  popq %r12
  popq %rbx
  popq %rbp
  ret
  .size DxeSwitchStack, .-DxeSwitchStack
)");

// The fault handler needs a stack of its own: the faulting one has none left.
void EnsureSignalStack() {
  thread_local bool Done = false;
  if (Done) {
    return;
  }
  Done = true;
  stack_t Current{};
  if (sigaltstack(nullptr, &Current) == 0 && (Current.ss_flags & SS_DISABLE) == 0) {
    return; // one is there already (the sanitizer's)
  }
  constexpr size_t kSignalStack = 64 * 1024;
  stack_t Own{};
  Own.ss_sp = std::malloc(kSignalStack); // kept for the thread's life
  Own.ss_size = kSignalStack;
  if (Own.ss_sp != nullptr) {
    sigaltstack(&Own, nullptr);
  }
}

} // namespace

void OnStackFault(int Signal, siginfo_t* Info, void* Context) {
  CallbackStack* Active = tActive;
  const auto Address = reinterpret_cast<uintptr_t>(Info->si_addr);
  if (Active != nullptr && Active->mRunning) {
    const bool Overflow = Address - reinterpret_cast<uintptr_t>(Active->mMapping) < kPage;
    if (Overflow || (Active->Withdrawn && Active->Withdrawn(Address))) {
      Active->mTouched = Overflow ? 0 : Address;
      StartSwitch(nullptr, Active->mHostBottom, Active->mHostSize); // the run is abandoned
      siglongjmp(Active->mOverflow, 1);
    }
  }
  if (Active == nullptr || !Active->mRunning) {
    CallbackStack* Boot = gBootStack.load(std::memory_order_acquire);
    if (Boot != nullptr && Boot->OutsideRun && Boot->OutsideRun(Address)) {
      return; // reachable again: the access is retried
    }
  }
  // Not ours: hand it to whoever handled it before, or let it take its default course.
  if ((gPrevious.sa_flags & SA_SIGINFO) != 0 && gPrevious.sa_sigaction != nullptr) {
    gPrevious.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (gPrevious.sa_handler != SIG_DFL && gPrevious.sa_handler != SIG_IGN &&
      gPrevious.sa_handler != nullptr) {
    gPrevious.sa_handler(Signal);
    return;
  }
  signal(Signal, SIG_DFL); // the fault repeats as the instruction is retried
}

bool CallbackStack::ClaimsFault(uintptr_t Address) {
  const CallbackStack* Active = tActive;
  if (Active == nullptr || !Active->mRunning) {
    return false;
  }
  return Address - reinterpret_cast<uintptr_t>(Active->mMapping) < kPage ||
         (Active->Withdrawn && Active->Withdrawn(Address));
}

bool CallbackStack::AbandonRun() {
  CallbackStack* Active = tActive;
  if (Active == nullptr || !Active->mRunning) {
    return false;
  }
  Active->mAbandoned = true;
  StartSwitch(nullptr, Active->mHostBottom, Active->mHostSize);
  siglongjmp(Active->mOverflow, 1);
}

CallbackStack::CallbackStack() {
  static std::once_flag Installed;
  std::call_once(Installed, [] {
    struct sigaction Action {};
    Action.sa_sigaction = OnStackFault;
    Action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGSEGV, &Action, &gPrevious);
  });
  EnsureSignalStack();
  gBootStack.store(this, std::memory_order_release);
  if (tSpare != nullptr) {
    mMapping = std::exchange(tSpare, nullptr);
    mBottom = mMapping + kPage;
    return;
  }
  void* Mapped =
      mmap(nullptr, kPage + kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapped == MAP_FAILED) {
    throw std::bad_alloc();
  }
  mMapping = static_cast<uint8_t*>(Mapped);
  mprotect(mMapping, kPage, PROT_NONE);
  mBottom = mMapping + kPage;
  auto* Words = reinterpret_cast<uint64_t*>(mBottom);
  std::fill(Words, Words + kSize / sizeof(uint64_t), kFill);
}

CallbackStack::~CallbackStack() {
  CallbackStack* Self = this;
  gBootStack.compare_exchange_strong(Self, nullptr);
  if (tSpare == nullptr) {
    tSpare = mMapping; // filled again after every run
  } else {
    munmap(mMapping, kPage + kSize);
  }
}

void CallbackStack::Trampoline() {
  CallbackStack& Self = *tActive;
  FinishSwitch(nullptr, &Self.mHostBottom, &Self.mHostSize);
  try {
    (*Self.mBody)();
  } catch (...) {
    Self.mError = std::current_exception(); // thrown again on the host stack
  }
  Self.SwitchBack();
}

void CallbackStack::SwitchBack() {
  StartSwitch(nullptr, mHostBottom, mHostSize); // this run's frames are done with
  DxeSwitchStack(&mCalleeSp, mHostSp);
}

CallbackStack::Outcome CallbackStack::Run(const std::function<void()>& Body) {
  Outcome Result;
  if (mRunning) {
    Body(); // a nested call: already on this stack
    return Result;
  }
  Result.Switched = true;
  mBody = &Body;
  mError = nullptr;
  // The run's first frame, as DxeSwitchStack leaves one: the control words, six registers, and
  // the trampoline as the return address, with an unused slot above it so that the trampoline
  // starts with the stack aligned as after a call.
  auto* Top = reinterpret_cast<uint64_t*>(mBottom + kSize);
  Top[-1] = 0;
  Top[-2] = reinterpret_cast<uint64_t>(&Trampoline);
  for (int Slot = 3; Slot <= 8; ++Slot) {
    Top[-Slot] = 0;
  }
  Top[-9] = 0x0000037F00001F80ULL; // MXCSR 0x1F80 and x87 control word 0x037F, their defaults
  mCalleeSp = Top - 9;
  CallbackStack* const Outer = tActive;
  tActive = this;
  mRunning = true;
  if (sigsetjmp(mOverflow, 0) == 0) {
    StartSwitch(&mFakeStack, mBottom, kSize);
    DxeSwitchStack(&mHostSp, mCalleeSp);
    FinishSwitch(mFakeStack, nullptr, nullptr);
  } else {
    // Back from the fault handler, which left the fault's signal blocked. PE32+ code is given
    // up from the handlers of a watched instruction, an undefined one and the run-on tick too.
    sigset_t Fault;
    sigemptyset(&Fault);
    sigaddset(&Fault, SIGSEGV);
    sigaddset(&Fault, SIGTRAP);
    sigaddset(&Fault, SIGILL);
    sigaddset(&Fault, SIGVTALRM);
    pthread_sigmask(SIG_UNBLOCK, &Fault, nullptr);
    FinishSwitch(mFakeStack, nullptr, nullptr);
    Result.Touched = std::exchange(mTouched, 0);
    Result.Abandoned = std::exchange(mAbandoned, false);
    Result.Overflow = Result.Touched == 0 && !Result.Abandoned;
  }
  mRunning = false;
  tActive = Outer;
#ifdef DXE_FIBERS
  __asan_unpoison_memory_region(mBottom, kSize); // the run's frames are gone
#endif
  // The deepest word the run overwrote, found page by page from the top until two pages in a
  // row are untouched (a frame leaves no hole that large); the fill goes back over what it used.
  auto* Words = reinterpret_cast<uint64_t*>(mBottom);
  const size_t Count = kSize / sizeof(uint64_t);
  constexpr size_t kPageWords = kPage / sizeof(uint64_t);
  size_t Lowest = Result.Overflow ? 0 : Count;
  size_t CleanPages = 0;
  for (size_t Page = Count; Page > 0 && CleanPages < 2 && !Result.Overflow; Page -= kPageWords) {
    size_t Dirty = Count;
    for (size_t I = Page - kPageWords; I < Page; ++I) {
      if (Words[I] != kFill) {
        Dirty = I;
        break;
      }
    }
    if (Dirty == Count) {
      ++CleanPages;
    } else {
      CleanPages = 0;
      Lowest = Dirty;
    }
  }
  Result.HighWater = (Count - Lowest) * sizeof(uint64_t);
  std::fill(Words + Lowest, Words + Count, kFill);
  if (mError) {
    std::rethrow_exception(std::exchange(mError, nullptr));
  }
  return Result;
}

} // namespace emu
