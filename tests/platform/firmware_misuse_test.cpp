// Driver bugs that real firmware lets through or answers with a status alone: each one is a
// breach here, never a host crash, and the status the driver gets stays the UEFI one.
#include <cstring>

#include "tests/platform/firmware_fixture.h"

namespace emu::test {
namespace {

using MisuseTest = FirmwareTest;

struct OverrunWriter {
  static inline uint8_t* Block = nullptr;
  static inline size_t Offset = 0;
  static inline size_t Length = 1;
  // Byte by byte, in order, as a runaway loop writes: the first byte out of reach is where it
  // stops.
  static VOID EFIAPI Writes(EFI_EVENT, VOID*) {
    volatile uint8_t* Target = Block + Offset;
    for (size_t I = 0; I < Length; ++I) {
      Target[I] = 0x5A;
    }
  }
};

// Writes from 16 to 40 bytes past a block land in its padding, the next block's guard or the free
// rest of the chunk: every one is a breach, for boot-services and runtime pool alike, and the
// host's allocator never sees it.
TEST_F(MisuseTest, WritesWellPastAPoolBlockAreBreaches) {
  const struct {
    EFI_MEMORY_TYPE Type;
    size_t Size;
    size_t PastEnd;
    size_t Length;
  } Cases[] = {
      {EfiBootServicesData, 8, 16, 1},     {EfiBootServicesData, 8, 23, 1},
      {EfiBootServicesData, 24, 16, 8},    {EfiRuntimeServicesData, 8, 16, 1},
      {EfiRuntimeServicesData, 24, 20, 1}, {EfiRuntimeServicesData, 24, 40, 16},
      {EfiACPIMemoryNVS, 100, 28, 4},
  };
  for (const auto& Case : Cases) {
    const size_t Before = Fw.Log().Count(TraceKind::Breach);
    VOID* Buffer = nullptr;
    ASSERT_EQ(Bs()->AllocatePool(Case.Type, Case.Size, &Buffer), EFI_SUCCESS);
    OverrunWriter::Block = static_cast<uint8_t*>(Buffer);
    OverrunWriter::Offset = Case.Size + Case.PastEnd;
    OverrunWriter::Length = Case.Length;
    EFI_EVENT Event = nullptr;
    ASSERT_EQ(
        Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OverrunWriter::Writes, nullptr, &Event),
        EFI_SUCCESS);
    Bs()->SignalEvent(Event);
    Bs()->CloseEvent(Event);
    EXPECT_EQ(Fw.Log().Count(TraceKind::Breach), Before + 1)
        << Case.Type << " " << Case.Size << "+" << Case.PastEnd;
    EXPECT_FALSE(Fw.BootEnded());
  }
}

// A write that runs off the end of its chunk meets an inaccessible page: the boot ends with a
// breach where it happened.
TEST_F(MisuseTest, AWriteRunningOffThePoolEndsTheBootAsABreach) {
  VOID* Buffer = nullptr;
  ASSERT_EQ(Bs()->AllocatePool(EfiRuntimeServicesData, 64, &Buffer), EFI_SUCCESS);
  OverrunWriter::Block = static_cast<uint8_t*>(Buffer);
  OverrunWriter::Offset = 0;
  OverrunWriter::Length = 256 * 1024; // past any chunk a 64-byte block sits in
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(
      Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, OverrunWriter::Writes, nullptr, &Event),
      EFI_SUCCESS);
  EXPECT_FALSE(Fw.Run([&] { Bs()->SignalEvent(Event); }));
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->Breach);
  EXPECT_EQ(Breaches("pool"), 1u);
}

struct BigFrame {
  // One frame larger than the whole stack: without page-by-page probing the stack pointer would
  // step over the guard page into whatever lies below it.
  [[gnu::noinline]] static uint8_t Use() {
    uint8_t Frame[192 * 1024];
    Frame[0] = 1;
    asm volatile("" : : "r"(Frame) : "memory"); // the whole frame is really there
    return Frame[0];
  }
  static VOID EFIAPI Uses(EFI_EVENT, VOID*) { Use(); }
};

// Frames larger than the guard page still hit it: the overflow is a breach, not a host crash.
TEST_F(MisuseTest, FramesLargerThanTheGuardPageStillMeetIt) {
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, BigFrame::Uses, nullptr, &Event),
            EFI_SUCCESS);
  EXPECT_FALSE(Fw.Run([&] { Bs()->SignalEvent(Event); }));
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_TRUE(Fw.Reset()->Breach);
  EXPECT_EQ(Breaches("stack"), 1u);
}

// Boot-services pool touched after ExitBootServices by code outside any callback is recorded and
// the access goes through, instead of faulting the host.
TEST_F(MisuseTest, BootServicesPoolTouchedOutsideACallbackIsABreach) {
  VOID* Buffer = nullptr;
  ASSERT_EQ(Bs()->AllocatePool(EfiBootServicesData, 32, &Buffer), EFI_SUCCESS);
  std::memset(Buffer, 0x11, 32);
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  volatile auto* Bytes = static_cast<volatile uint8_t*>(Buffer);
  EXPECT_EQ(Bytes[3], 0x11);
  Bytes[4] = 0x22;
  Fw.FinishBoot();
  size_t Touches = 0;
  for (const auto& Record : Fw.Log().Of(TraceKind::Breach)) {
    Touches += Record.Service == "ExitBootServices" &&
               Record.Detail.find("outside any callback") != std::string::npos;
  }
  EXPECT_EQ(Touches, 1u);
}

const CHAR16 kName[] = u"Name";
constexpr EFI_GUID kVendor = {
    0x6A7B1C20, 0x44D1, 0x4F0E, {0x8B, 0x2A, 0x51, 0x0C, 0x93, 0x6E, 0x27, 0x4D}};

// SetVariable misuse: refused as UEFI says, and each one a breach of the caller.
TEST_F(MisuseTest, SetVariableMisuseIsRefusedAndRecorded) {
  constexpr UINT32 NvBs = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS;
  constexpr UINT32 Bs = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  uint8_t Data = 1;
  EXPECT_EQ(Rt()->SetVariable(nullptr, &kVendor, NvBs, 1, &Data), EFI_INVALID_PARAMETER);
  const CHAR16 Empty[] = u"";
  EXPECT_EQ(Rt()->SetVariable(const_cast<CHAR16*>(Empty), &kVendor, NvBs, 1, &Data),
            EFI_INVALID_PARAMETER);
  ASSERT_EQ(Rt()->SetVariable(const_cast<CHAR16*>(kName), &kVendor, NvBs, 1, &Data), EFI_SUCCESS);
  EXPECT_EQ(Rt()->SetVariable(const_cast<CHAR16*>(kName), &kVendor, Bs, 1, &Data),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Breaches("SetVariable"), 3u);
  // A name with no NUL inside its pool buffer is neither read past nor taken.
  VOID* Buffer = nullptr;
  ASSERT_EQ(this->Bs()->AllocatePool(EfiBootServicesData, 8, &Buffer), EFI_SUCCESS);
  std::memcpy(Buffer, u"ABCD", 8); // four characters, no terminator
  EXPECT_EQ(Rt()->SetVariable(static_cast<CHAR16*>(Buffer), &kVendor, NvBs, 1, &Data),
            EFI_INVALID_PARAMETER);
  UINTN Size = sizeof(Data);
  EXPECT_EQ(Rt()->GetVariable(static_cast<CHAR16*>(Buffer), &kVendor, nullptr, &Size, &Data),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Breaches("SetVariable"), 4u);
  EXPECT_EQ(Breaches("GetVariable"), 1u);
  EXPECT_EQ(Fw.FindVariable(u"ABCD", kVendor), nullptr);
  this->Bs()->FreePool(Buffer);
}

int gInterface = 0;

// Protocol misuse: the UEFI status, and a breach.
TEST_F(MisuseTest, ProtocolMisuseIsRefusedAndRecorded) {
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(
      Bs()->InstallProtocolInterface(&Handle, &kTestProtocol, EFI_NATIVE_INTERFACE, &gInterface),
      EFI_SUCCESS);
  EXPECT_EQ(
      Bs()->InstallProtocolInterface(&Handle, &kTestProtocol, EFI_NATIVE_INTERFACE, &gInterface),
      EFI_INVALID_PARAMETER);
  EXPECT_EQ(Breaches("InstallProtocolInterface"), 1u);

  EFI_HANDLE Agent = nullptr;
  ASSERT_EQ(
      Bs()->InstallProtocolInterface(&Agent, &kOtherProtocol, EFI_NATIVE_INTERFACE, &gInterface),
      EFI_SUCCESS);
  VOID* Opened = nullptr;
  ASSERT_EQ(Bs()->OpenProtocol(Handle, &kTestProtocol, &Opened, Agent, Handle,
                               EFI_OPEN_PROTOCOL_BY_DRIVER),
            EFI_SUCCESS);
  EXPECT_EQ(Bs()->UninstallProtocolInterface(Handle, &kTestProtocol, &gInterface),
            EFI_ACCESS_DENIED);
  EXPECT_EQ(Breaches("UninstallProtocolInterface"), 1u);

  EFI_EVENT Event = Notifying(TPL_CALLBACK, 1);
  ASSERT_EQ(Bs()->CloseEvent(Event), EFI_SUCCESS);
  VOID* Key = nullptr;
  EXPECT_EQ(Bs()->RegisterProtocolNotify(&kTestProtocol, Event, &Key), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Breaches("RegisterProtocolNotify"), 1u);
}

struct ImageLoader {
  static inline EFI_STATUS Status = EFI_SUCCESS;
  static VOID EFIAPI Loads(EFI_EVENT, VOID*) {
    EFI_HANDLE Image = nullptr;
    Status = FirmwareTest::Current->Bs()->LoadImage(FALSE, nullptr, nullptr, nullptr, 0, &Image);
  }
};

// UEFI allows LoadImage only below TPL_CALLBACK: from a callback it is a breach.
TEST_F(MisuseTest, LoadImageFromACallbackIsABreach) {
  EFI_EVENT Event = nullptr;
  ASSERT_EQ(Bs()->CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, ImageLoader::Loads, nullptr, &Event),
            EFI_SUCCESS);
  Bs()->SignalEvent(Event);
  EXPECT_EQ(Breaches("LoadImage"), 1u);
  EFI_HANDLE Image = nullptr;
  Bs()->LoadImage(FALSE, nullptr, nullptr, nullptr, 0, &Image); // at TPL_APPLICATION
  EXPECT_EQ(Breaches("LoadImage"), 1u);
}

} // namespace
} // namespace emu::test
