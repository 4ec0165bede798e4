// Whether the end-of-boot unwind can leave the current service call: it cannot pass a PE32+
// frame (no unwind data the host can follow), so it must meet a catcher first. Service slots
// called from PE32+ code are such catchers and mark their frame while they run.
#pragma once

#include <cstdint>

namespace emu {

class ImageService;

// Marks a catching frame for as long as it lives (see CatchForPeCaller).
class PeCatchMark {
public:
  PeCatchMark();
  ~PeCatchMark();
  PeCatchMark(const PeCatchMark&) = delete;
  PeCatchMark& operator=(const PeCatchMark&) = delete;

private:
  uintptr_t mOuter;
};

// The innermost catcher of this thread, to put back after a run that was given up: its frames,
// marks included, are gone without their destructors having run.
uintptr_t InnermostPeCatch();
void RestorePeCatch(uintptr_t Innermost);

// True when a throw from here would reach a PE32+ frame before the innermost catcher.
bool UnwindMeetsPeCode(const ImageService& Images);

} // namespace emu
