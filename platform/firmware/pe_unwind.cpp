// The unwind check: the host's unwinder walks the frames from here outwards; a frame whose code
// lies in a PE32+ image, seen before the frame of the innermost catcher, means the throw would
// end the process. Catchers are told apart by the address of a mark inside their frame.
#include "platform/firmware/pe_unwind.h"

#include <unwind.h>

#include "platform/firmware/image_service.h"

namespace emu {
namespace {

thread_local uintptr_t tInnermostCatch = 0; // an address inside the innermost catcher's frame

struct Walk {
  const ImageService* Images;
  uintptr_t Catch;
  bool MeetsPe = false;
};

_Unwind_Reason_Code Visit(_Unwind_Context* Context, void* Argument) {
  auto& State = *static_cast<Walk*>(Argument);
  // Seen from the backtrace, a frame's CFA is still its callee's: the stack pointer of this
  // frame at its call. A catcher's mark below it lies in a frame already passed, which catches.
  if (State.Catch != 0 && _Unwind_GetCFA(Context) > State.Catch) {
    return _URC_END_OF_STACK;
  }
  const uintptr_t Ip = _Unwind_GetIP(Context);
  if (Ip != 0 && State.Images->InPeImage(reinterpret_cast<const void*>(Ip - 1))) {
    State.MeetsPe = true;
    return _URC_END_OF_STACK;
  }
  return _URC_NO_REASON;
}

} // namespace

PeCatchMark::PeCatchMark() : mOuter(tInnermostCatch) {
  tInnermostCatch = reinterpret_cast<uintptr_t>(this);
}

PeCatchMark::~PeCatchMark() {
  tInnermostCatch = mOuter;
}

uintptr_t InnermostPeCatch() {
  return tInnermostCatch;
}

void RestorePeCatch(uintptr_t Innermost) {
  tInnermostCatch = Innermost;
}

bool UnwindMeetsPeCode(const ImageService& Images) {
  Walk State{&Images, tInnermostCatch};
  _Unwind_Backtrace(Visit, &State);
  return State.MeetsPe;
}

} // namespace emu
