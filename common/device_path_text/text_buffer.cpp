// The growing UCS-2 text that device-path converters append to.
#include <stdarg.h>

#include "common/device_path_text/device_path_text.h"
#include "common/device_path_text/node_view.h"
#include "common/format/format.h"
#include "common/helpers/pool.h"

// Appends formatted text to a pool buffer that grows on demand. Each append formats twice, first
// to count the characters and then to write them at the end. A failed allocation discards the text
// and marks the buffer, which differs from a fresh all-zero one only in Capacity.
inline constexpr FORMAT_MODE TEXT_MODE = FORMAT_MODE_UCS2_FORMAT | FORMAT_MODE_UCS2_OUTPUT;
// A text lost to a failed allocation: Text none with this capacity; later appends do nothing.
inline constexpr UINTN TEXT_LOST = ~UINTN{0};

VOID LoseText(TEXT_BUFFER* Buffer) {
  if (Buffer->Text != nullptr) {
    PoolFree(Buffer->Text);
  }
  Buffer->Text = nullptr;
  Buffer->Count = 0;
  Buffer->Capacity = TEXT_LOST;
}

CHAR16* AppendText(TEXT_BUFFER* Buffer, const CHAR16* Format, ...) {
  if (Buffer->Text == nullptr && Buffer->Capacity == TEXT_LOST) {
    return nullptr;
  }
  va_list Arguments;
  va_start(Arguments, Format);
  const UINTN Length =
      FormatCore(nullptr, 0, TEXT_MODE | FORMAT_MODE_COUNT_ONLY, Format, Arguments);
  if ((Buffer->Count + Length) * 2 + 2 > Buffer->Capacity) {
    const UINTN Capacity = 2 * (Buffer->Count + 2 * Length + 2);
    auto* Grown = static_cast<CHAR16*>(PoolReallocate(2 * Buffer->Count, Capacity, Buffer->Text));
    if (Grown == nullptr) {
      LoseText(Buffer);
      va_end(Arguments);
      return nullptr;
    }
    Buffer->Text = Grown;
    Buffer->Capacity = Capacity;
  }
  FormatCore(Buffer->Text + Buffer->Count, (Buffer->Capacity - 2 * Buffer->Count) / 2, TEXT_MODE,
             Format, Arguments);
  Buffer->Count += Length;
  va_end(Arguments);
  return Buffer->Text;
}
