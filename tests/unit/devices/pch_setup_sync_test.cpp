// PCH setup sync at the end of DXE: the two boot-script records, the "PchSetup" request byte
// and the sensor-hub message, byte for byte.
#include <gtest/gtest.h>

#include <cstring>

#include "board/policies/pch_setup_sync.h"
#include "board/startup/startup.h"
#include "common/firmware_services/protocols/firmware_mailbox.h"
#include "tests/support/devices_guids.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One recorded boot-script write. The defaulted comparison lets whole scripts be compared with
// kScript, every field included.
struct ScriptEntry {
  UINT16 OpCode;
  UINT32 Width;
  UINT64 Port;
  UINTN Count;
  UINT64 Value;
  bool operator==(const ScriptEntry&) const = default;
};
// Global because ScriptWrite has no context to record into; Board's constructor clears it so that
// records do not carry over between tests.
std::vector<ScriptEntry> gScript;

EFI_STATUS EFIAPI ScriptWrite(const EFI_S3_SAVE_STATE_PROTOCOL*, UINT16 OpCode, ...) {
  __builtin_ms_va_list Args;
  // The protocol's opcode is 16 bits wide; in the UEFI convention every argument has its own
  // 8-byte slot, so the arguments after it are found all the same.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wvarargs"
  __builtin_ms_va_start(Args, OpCode);
#pragma clang diagnostic pop
  ScriptEntry E{OpCode, 0, 0, 0, 0};
  // The arguments have to be taken in the order the caller passes them for an I/O write: width,
  // port, count, buffer.
  E.Width = __builtin_va_arg(Args, UINT32);
  E.Port = __builtin_va_arg(Args, UINT64);
  E.Count = __builtin_va_arg(Args, UINTN);
  const VOID* Buffer = __builtin_va_arg(Args, const VOID*);
  __builtin_ms_va_end(Args);
  // The value is copied now, while the caller's buffer is known to exist. A 16-bit width copies 2
  // bytes, and the rest of Value stays zero from its initialisation.
  std::memcpy(&E.Value, Buffer, E.Width == EfiBootScriptWidthUint32 ? 4 : 2);
  gScript.push_back(E);
  return EFI_SUCCESS;
}

struct Mailbox {
  FIRMWARE_MAILBOX_PROTOCOL Protocol{};
  EFI_STATUS QueryStatus = EFI_SUCCESS;
  UINT32 Mode = 0;
  std::vector<Bytes> Messages;
  std::vector<std::vector<uint32_t>> Arguments; // device, length, reply room, host, client
};
Mailbox* gMailbox = nullptr;
EFI_STATUS EFIAPI QueryMode(UINT32* Mode) {
  *Mode = gMailbox->Mode;
  return gMailbox->QueryStatus;
}
EFI_STATUS EFIAPI SendAndWaitReply(UINT32 Device, VOID* Message, UINT32 Length, UINT32* ReplyLength,
                                   UINT8 Host, UINT8 Client) {
  const uint8_t* Bytes = static_cast<const uint8_t*>(Message);
  // Copied before the reply overwrites the same buffer below; otherwise the first bytes of the
  // recorded message would read 0xEE.
  gMailbox->Messages.emplace_back(Bytes, Bytes + Length);
  gMailbox->Arguments.push_back({Device, Length, *ReplyLength, Host, Client});
  std::memset(Message, 0xEE, *ReplyLength); // the reply lands in the message buffer
  return EFI_SUCCESS;
}

const char16_t kPchSetup[] = u"PchSetup";
// The message is 22 bytes, the length expected among the recorded arguments.
const Bytes kMessage = {0x01, 0x00, 0x12, 0x00, 'b',  'i',  'o',  's',  '2',  'i',  's',
                        'h',  0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00};

struct Board : devices::Board {
  EFI_S3_SAVE_STATE_PROTOCOL S3{};
  Mailbox Box;
  fake::HobList Hobs;
  int SkipProtocol = 0;
  EFI_EVENT Event = nullptr;
  // The defaults describe a pending request in a variable of the expected size. The synced flag
  // and the save-state pointer are globals of the code under test, so each board sets them afresh,
  // or an earlier test's sync would suppress this one.
  Board(uint8_t Request = 1, size_t Size = 1734) {
    gScript.clear();
    gMailbox = &Box;
    mPchSetupSynced = FALSE;
    S3.Write = ScriptWrite;
    mS3SaveState = &S3;
    Box.Protocol.QueryMode = QueryMode;
    Box.Protocol.SendAndWaitReply = SendAndWaitReply;
    InstallProtocol(documented::FirmwareMailbox, &Box.Protocol);
    Bytes Data(Size, 0x5C);
    // A variable of 1561 bytes ends at index 1560, so the request byte exists only from 1562 bytes
    // up. The 0x5C filling makes a change to any other byte visible.
    if (Size > 1561) {
      Data[1561] = Request;
    }
    // This initial value does not show up in SetVariableCalls, so that list holds only writes made
    // by the code under test.
    SetVariable(kPchSetup, documented::PchSetupVariable, Data, 0x7);
    BootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event);
  }
  // S3 is a member of this board, so the global must not keep pointing at it afterwards.
  ~Board() { mS3SaveState = nullptr; }
  // The HOBs are handed over only here, so a test can still add one after construction. Each run
  // must also close the event and leave no pool allocation behind.
  void Sync() {
    UseHobs(Hobs);
    PchSetupSync(Event, nullptr);
    EXPECT_TRUE(Events[0].Closed);
    EXPECT_TRUE(Pool.empty());
  }
  const fake::Variable& PchSetup() const {
    return Variables.at({kPchSetup, fake::GuidKey(documented::PchSetupVariable)});
  }
};

// The first record is 32 bits wide and the second 16. The mask clears bits 17, 14, 6 and 3; of
// these the default port value has only 6 and 3 set, so 0x0004A048 is recorded as 0x0004A000.
const std::vector<ScriptEntry> kScript = {{0x00, 2, 0x1830, 1, 0x0004A048 & 0xFFFDBFB7},
                                          {0x00, 1, 0x1800, 1, 0x0010}};

TEST(PchSetupSync, ARequestSendsTheMessageOnceAndIsCleared) {
  Board B;
  B.Sync();
  EXPECT_EQ(gScript, kScript);
  ASSERT_EQ(B.Box.Messages.size(), 1u);
  EXPECT_EQ(B.Box.Messages[0], kMessage);
  // Device 0, the 22 message bytes, room for an 8-byte reply, host 0 and client 3.
  EXPECT_EQ(B.Box.Arguments[0], (std::vector<uint32_t>{0, 22, 8, 0, 3}));
  Bytes Expected(1734, 0x5C);
  // Only the request byte may change; the other 1733 bytes and the attributes must be written back
  // as they were.
  Expected[1561] = 0;
  EXPECT_EQ(B.PchSetup().Data, Expected);
  EXPECT_EQ(B.PchSetup().Attributes, 0x7u);

  // The synced flag is still set from the first run, so nothing is recorded, sent or written
  // again.
  B.Sync(); // a second end-of-DXE signal
  EXPECT_EQ(gScript.size(), 2u);
  EXPECT_EQ(B.Box.Messages.size(), 1u);
  EXPECT_EQ(B.SetVariableCalls.size(), 1u);
}

// Each case blocks the sensor-hub message in a different way, yet the request byte is still
// cleared, so an unsent message is not left pending. The boot-script records do not depend on it
// either.
TEST(PchSetupSync, RequestServedWithoutAMessage) {
  const struct {
    const char* Name;
    void (*Change)(Board&);
  } Cases[] = {
      {"NoMailbox", [](Board& B) { B.Protocols.clear(); }},
      {"ModeNotNormal", [](Board& B) { B.Box.Mode = 1; }},
      {"QueryFails", [](Board& B) { B.Box.QueryStatus = EFI_DEVICE_ERROR; }},
      {"SkipHob", [](Board& B) { B.Hobs.Guid(documented::SensorHubSkipHob, {}); }},
      {"SkipProtocol",
       [](Board& B) { B.InstallProtocol(documented::SensorHubSkipProtocol, &B.SkipProtocol); }},
  };
  for (const auto& C : Cases) {
    Board B;
    // Has to come after the constructor, which installs the mailbox that one of the cases removes,
    // and before Sync.
    C.Change(B);
    B.Sync();
    EXPECT_TRUE(B.Box.Messages.empty()) << C.Name;
    EXPECT_EQ(B.PchSetup().Data.size(), 1734u) << C.Name;
    EXPECT_EQ(B.PchSetup().Data[1561], 0) << C.Name;
    EXPECT_EQ(gScript, kScript) << C.Name;
  }
}

TEST(PchSetupSync, NoRequestNoMessageNoWrite) {
  // Only the value 1 is a request, so 2 is ignored like 0. The variable's size matters too: 1735
  // bytes, one more than expected, is refused although its request byte is 1.
  const struct {
    const char* Name;
    uint8_t Request;
    size_t Size;
  } Cases[] = {
      {"Zero", 0, 1734}, {"Two", 2, 1734}, {"TooLarge", 1, 1735}, {"TooShortForTheByte", 1, 1561}};
  for (const auto& C : Cases) {
    Board B(C.Request, C.Size);
    B.Sync();
    EXPECT_TRUE(B.Box.Messages.empty()) << C.Name;
    EXPECT_TRUE(B.SetVariableCalls.empty()) << C.Name;
    EXPECT_EQ(gScript, kScript) << C.Name;
  }
}

TEST(PchSetupSync, RecordsTheControlPortWithItsFourBitsCleared) {
  Board B(0);
  // With all bits set, the recorded value equals the mask itself, which shows that exactly four
  // bits are cleared and that the value comes from the port.
  B.Devices.PmControlPort = 0xFFFFFFFF;
  B.Sync();
  ASSERT_EQ(gScript.size(), 2u);
  EXPECT_EQ(gScript[0].Value, 0xFFFDBFB7u);
  EXPECT_TRUE(std::none_of(B.Hardware.PortWrites.begin(), B.Hardware.PortWrites.end(), [](auto& W) {
    return W.first == 0x1830 || W.first == 0x1800;
  })) << "the ports are not written now";
}

TEST(PchSetupSync, WithoutSaveStateTheRequestIsStillServed) {
  Board B;
  // Set after construction, because the constructor points it at the board's own protocol.
  mS3SaveState = nullptr;
  B.Sync();
  EXPECT_TRUE(gScript.empty());
  EXPECT_EQ(B.Box.Messages.size(), 1u);
}

} // namespace
