// The run-on watch: a per-thread timer on the thread's processor-time clock, delivered to that
// thread as SIGVTALRM while the watch lasts.
#include "platform/image_mode/run_on_watch.h"

#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/image_mode/image_traps.h"

namespace emu::image_mode {
namespace {

constexpr long kTickNs = 20'000'000; // of the thread's own processor time

thread_local bool tWatched = false;
thread_local timer_t tTimer{};

void OnTick(int, siginfo_t*, void* Context) {
  const int Saved = errno;
  GiveUpImageCodeAfterBoot(Context);
  errno = Saved;
}

void InstallTickHandler() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    struct sigaction Action {};
    Action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&Action.sa_mask);
    Action.sa_sigaction = OnTick;
    sigaction(SIGVTALRM, &Action, nullptr);
  });
}

} // namespace

void WatchRunOn() {
  if (tWatched) {
    return;
  }
  InstallTickHandler();
  sigevent Event{};
  Event.sigev_notify = SIGEV_THREAD_ID;
  Event.sigev_signo = SIGVTALRM;
  Event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
  if (timer_create(CLOCK_THREAD_CPUTIME_ID, &Event, &tTimer) != 0) {
    return;
  }
  const itimerspec Every{{0, kTickNs}, {0, kTickNs}};
  if (timer_settime(tTimer, 0, &Every, nullptr) != 0) {
    timer_delete(tTimer);
    return;
  }
  tWatched = true;
}

void EndRunOnWatch() {
  if (tWatched) {
    timer_delete(tTimer);
    tWatched = false;
  }
}

} // namespace emu::image_mode
