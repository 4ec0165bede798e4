// Image code may go on running after its boot ended: a service returned EFI_ABORTED to it, and a
// loop of plain instructions would never trap. While watched, a tick of the thread's own
// processor time gives up image code found running; host code is left to a later tick.
#pragma once

namespace emu::image_mode {

// Starts the watch on this thread (once; later calls do nothing until it ends).
void WatchRunOn();
// Ends this thread's watch, if any.
void EndRunOnWatch();

} // namespace emu::image_mode
