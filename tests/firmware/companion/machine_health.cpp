// Finds the drivers among the loaded images by the file they came from, and checks that
// interrupts are enabled and timer events of the firmware still fire.
#include "tests/firmware/companion/machine_health.h"

#include "common/firmware_services/services.h"
#include "common/hardware/hardware.h"
#include "tests/firmware/companion/console_line.h"

namespace {

constexpr UINT8 kMediaDevicePath = 0x04;
constexpr UINT8 kMediaFilePathSubtype = 0x04;
constexpr UINTN kNodeLimit = 64;

CHAR16 Lower(CHAR16 Char) {
  return Char >= u'A' && Char <= u'Z' ? Char + (u'a' - u'A') : Char;
}

// TRUE when the UCS-2 text of Length characters ends in Tail, ignoring case.
BOOLEAN EndsWith(const CHAR16* Text, UINTN Length, const CHAR16* Tail) {
  UINTN TailLength = 0;
  while (Tail[TailLength] != 0) {
    TailLength++;
  }
  if (TailLength > Length) {
    return FALSE;
  }
  for (UINTN Index = 0; Index < TailLength; Index++) {
    if (Lower(Text[Length - TailLength + Index]) != Lower(Tail[Index])) {
      return FALSE;
    }
  }
  return TRUE;
}

// TRUE when a file-path node of the path names the file.
BOOLEAN PathNamesFile(const EFI_DEVICE_PATH_PROTOCOL* Node, const CHAR16* FileName) {
  for (UINTN Walked = 0; Node != nullptr && Walked < kNodeLimit; Walked++) {
    UINTN Length = Node->Length[0] | (Node->Length[1] << 8);
    if (Node->Type == END_DEVICE_PATH_TYPE || Length < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
      return FALSE;
    }
    if (Node->Type == kMediaDevicePath && Node->SubType == kMediaFilePathSubtype) {
      const auto* Text = reinterpret_cast<const CHAR16*>(Node + 1);
      UINTN Chars = (Length - sizeof(EFI_DEVICE_PATH_PROTOCOL)) / sizeof(CHAR16);
      while (Chars > 0 && Text[Chars - 1] == 0) {
        Chars--;
      }
      if (EndsWith(Text, Chars, FileName)) {
        return TRUE;
      }
    }
    Node = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(reinterpret_cast<const UINT8*>(Node) +
                                                             Length);
  }
  return FALSE;
}

} // namespace

EFI_LOADED_IMAGE_PROTOCOL* FindLoadedImage(const CHAR16* FileName) {
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  EFI_LOADED_IMAGE_PROTOCOL* Found = nullptr;
  if (!EFI_ERROR(gBS->LocateHandleBuffer(ByProtocol, &EFI_LOADED_IMAGE_PROTOCOL_GUID, nullptr,
                                         &Count, &Handles))) {
    for (UINTN Index = 0; Index < Count && Found == nullptr; Index++) {
      EFI_LOADED_IMAGE_PROTOCOL* Image = nullptr;
      if (!EFI_ERROR(gBS->HandleProtocol(Handles[Index], &EFI_LOADED_IMAGE_PROTOCOL_GUID,
                                         reinterpret_cast<VOID**>(&Image))) &&
          PathNamesFile(Image->FilePath, FileName)) {
        Found = Image;
      }
    }
    gBS->FreePool(Handles);
  }
  return Found;
}

VOID CheckImageResident(const CHAR16* FileName, const CHAR8* CheckName) {
  ReportCheck(FindLoadedImage(FileName) != nullptr, CheckName, nullptr);
}

VOID CheckMachineRuns() {
  ReportCheck((AsmReadEflags() & EFLAGS_IF) != 0, "interrupts enabled at application level",
              nullptr);

  // A 10 ms timer event fires only while the firmware's timer interrupt runs; wait 200 ms at most.
  EFI_EVENT Timer = nullptr;
  BOOLEAN Fired = FALSE;
  if (!EFI_ERROR(gBS->CreateEvent(EVT_TIMER, TPL_CALLBACK, nullptr, nullptr, &Timer))) {
    if (!EFI_ERROR(gBS->SetTimer(Timer, TimerRelative, 100000))) {
      for (UINTN Waited = 0; Waited < 200 && !Fired; Waited++) {
        gBS->Stall(1000);
        Fired = gBS->CheckEvent(Timer) == EFI_SUCCESS;
      }
    }
    gBS->CloseEvent(Timer);
  }
  ReportCheck(Fired, "firmware timer events still fire", nullptr);
}
