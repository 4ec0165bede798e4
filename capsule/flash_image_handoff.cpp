// Flash-image hand-off.
#include "capsule/flash_image_handoff.h"

VOID HandOffFlashImage() {}
