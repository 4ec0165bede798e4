// The stack driver code runs on: the size real firmware gives the DXE phase, a guard page below
// it so that an overflow is caught instead of running into other memory, and the depth each run
// reached, read from a fill pattern the run overwrote.
#pragma once

#include <setjmp.h>
#include <signal.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>

namespace emu {

class CallbackStack {
public:
  static constexpr size_t kSize = 128 * 1024;

  CallbackStack();
  ~CallbackStack();
  CallbackStack(const CallbackStack&) = delete;
  CallbackStack& operator=(const CallbackStack&) = delete;

  struct Outcome {
    bool Switched = false;  // false: already on this stack (a nested call), nothing measured
    bool Overflow = false;  // the run touched the guard page and was abandoned there
    uint64_t HighWater = 0; // bytes of the stack the run used
    uintptr_t Touched = 0;  // the run faulted on this address, which Withdrawn claimed
    bool Abandoned = false; // given up by AbandonRun: a fault in PE32+ code, or the boot ended
  };
  // Tells whether a faulting address is memory taken away on purpose; a fault there abandons
  // the run like an overflow. Called in the fault handler: it must not allocate.
  std::function<bool(uintptr_t Address)> Withdrawn;
  // For a fault outside any run (the platform's own code on the boot's memory): whether the
  // address was withdrawn memory that has been made reachable again, so that the access is
  // retried instead of crashing the host. Called in the fault handler: it must not allocate.
  std::function<bool(uintptr_t Address)> OutsideRun;
  // Runs Body on this stack; an exception it throws is carried back and thrown here.
  Outcome Run(const std::function<void()>& Body);

  // For the trap handler of PE32+ code, on the faulting thread: whether the stack's own handler
  // takes a fault at Address (its guard page, withdrawn memory), and giving up the run under way
  // on this thread from a fault handler (false: no run to give up).
  static bool ClaimsFault(uintptr_t Address);
  static bool AbandonRun();

private:
  static void Trampoline();
  void SwitchBack();

  uint8_t* mMapping = nullptr; // guard page, then the stack
  uint8_t* mBottom = nullptr;
  bool mRunning = false;
  const std::function<void()>* mBody = nullptr;
  std::exception_ptr mError;
  void* mHostSp = nullptr;   // saved by the switch to the run
  void* mCalleeSp = nullptr; // the run's first frame, then its last
  sigjmp_buf mOverflow{};
  uintptr_t mTouched = 0;
  bool mAbandoned = false;
  void* mFakeStack = nullptr;
  const void* mHostBottom = nullptr;
  size_t mHostSize = 0;

  friend void OnStackFault(int, siginfo_t*, void*);
};

} // namespace emu
