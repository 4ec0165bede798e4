// The TCG2 and TCG protocols on a libtpms TPM, through their members: capability, the log's
// first record as the PC client firmware profile lays it out, hashing over several TPM
// commands, the argument checks that keep a caller's sizes inside its buffers, and a full log.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/tpm/tcg2_protocol.h"
#include "platform/tpm/tcg_protocol.h"
#include "platform/tpm/tpm12_client.h"
#include "tests/platform/protocol_test_bed.h"

namespace {

using emu::TpmDevice;
using emu::TpmFamily;

std::string Hex(const uint8_t* Bytes, size_t Size) {
  std::string Text;
  char Two[3];
  for (size_t I = 0; I < Size; ++I) {
    std::snprintf(Two, sizeof(Two), "%02x", Bytes[I]);
    Text += Two;
  }
  return Text;
}

// An EFI_TCG2_EVENT: size, header size 14, version 1, the PCR, the type, then the data.
std::vector<uint8_t> Tcg2Event(uint32_t Pcr, uint32_t Type, const std::string& Data,
                               uint32_t HeaderSize = 14) {
  std::vector<uint8_t> E(18 + Data.size());
  const uint32_t Size = static_cast<uint32_t>(E.size());
  std::memcpy(&E[0], &Size, 4);
  std::memcpy(&E[4], &HeaderSize, 4);
  E[8] = 1;
  std::memcpy(&E[10], &Pcr, 4);
  std::memcpy(&E[14], &Type, 4);
  std::memcpy(&E[18], Data.data(), Data.size());
  return E;
}

struct Tpm20Bed : ::testing::Test {
  emu::ProtocolTestBed Bed;
  emu::board::TpmObservation Seen;
  TpmDevice Device{TpmFamily::Tpm20, {}};
  std::unique_ptr<emu::Tcg2Protocol> Tcg2;
  EFI_TCG2_PROTOCOL* P = nullptr;

  void SetUp() override { Start(0x10000); }
  void Start(size_t LogSize) {
    emu::Tpm2Client Tpm(Device);
    Tpm.Startup();
    const TPM_ALG_ID Banks[] = {0x0004, 0x000B};
    if (Tpm.Allocate(Banks)) {
      Device.PowerCycle();
      Tpm.Startup();
    }
    Tcg2 = std::make_unique<emu::Tcg2Protocol>(Bed.Environment(), &Device, LogSize, Seen);
    P = Tcg2->Interface();
  }
  EFI_STATUS Extend(uint64_t Flags, const std::string& Data, std::vector<uint8_t> Event) {
    uint8_t* E = Bed.Buffer(Event);
    uint8_t* D = Bed.Buffer(std::vector<uint8_t>(Data.begin(), Data.end()));
    return P->HashLogExtendEvent(P, Flags, reinterpret_cast<uintptr_t>(D), Data.size(),
                                 reinterpret_cast<EFI_TCG2_EVENT*>(E));
  }
};

TEST_F(Tpm20Bed, CapabilityAndTheSpecIdEventThatOpensTheLog) {
  EFI_TCG2_BOOT_SERVICE_CAPABILITY Cap = {};
  Cap.Size = 10;
  EXPECT_EQ(P->GetCapability(P, &Cap), EFI_BUFFER_TOO_SMALL);
  EXPECT_GT(Cap.Size, 10);
  ASSERT_EQ(P->GetCapability(P, &Cap), EFI_SUCCESS);
  EXPECT_TRUE(Cap.TPMPresentFlag);
  EXPECT_EQ(Cap.SupportedEventLogs, 2u) << "EFI_TCG2_EVENT_LOG_FORMAT_TCG_2";
  EXPECT_EQ(Cap.ActivePcrBanks, 0x3u) << "SHA-1 | SHA-256";
  UINT32 Banks = 0;
  ASSERT_EQ(P->GetActivePcrBanks(P, &Banks), EFI_SUCCESS);
  EXPECT_EQ(Banks, 0x3u);

  EFI_PHYSICAL_ADDRESS Log = 0;
  EFI_PHYSICAL_ADDRESS Last = 0;
  BOOLEAN Truncated = TRUE;
  EXPECT_EQ(P->GetEventLog(P, 1, &Log, &Last, &Truncated), EFI_INVALID_PARAMETER)
      << "only the crypto-agile format";
  ASSERT_EQ(P->GetEventLog(P, 2, &Log, &Last, &Truncated), EFI_SUCCESS);
  EXPECT_EQ(Last, Log) << "one record so far";
  EXPECT_FALSE(Truncated);
  // PCR 0, EV_NO_ACTION, 20 zero bytes, event size 37; "Spec ID Event03", class 0, version
  // 2.0 errata 2, UINTN 64-bit, two algorithms (SHA-1 20 bytes, SHA-256 32), no vendor data.
  const std::string Expected = "00000000"
                               "03000000" +
                               std::string(40, '0') + "25000000" +
                               "53706563204944204576656e74303300"
                               "00000000"
                               "00020202"
                               "02000000"
                               "04001400"
                               "0b002000"
                               "00";
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(Log), Expected.size() / 2), Expected);
}

TEST_F(Tpm20Bed, HashesLongDataAndLogsTheRecordItExtended) {
  // 3000 bytes: more than one TPM command can carry.
  std::string Data(3000, '\0');
  for (size_t I = 0; I < Data.size(); ++I) {
    Data[I] = static_cast<char>((I * 7 + 3) & 0xFF);
  }
  ASSERT_EQ(Extend(0, Data, Tcg2Event(4, 0x80000007, "act")), EFI_SUCCESS);
  ASSERT_EQ(Seen.Events.size(), 1u);
  ASSERT_EQ(Seen.Events[0].Digests.size(), 2u);
  EXPECT_EQ(Hex(Seen.Events[0].Digests[0].Bytes.data(), 20),
            "ff0f60646fbaea7c324c3f247b4f9871dac279c2");
  EXPECT_EQ(Hex(Seen.Events[0].Digests[1].Bytes.data(), 32),
            "f541874101876255b4baf3a739778d04cb9cba25ffa38b30bc1fb8b0701f2a45");
  // The same PCR through SubmitCommand: TPM2_PCR_Read of SHA-256 PCR 4.
  uint8_t Read[] = {0x80, 0x01, 0, 0, 0, 0x14, 0, 0,    0x01, 0x7E,
                    0,    0,    0, 1, 0, 0x0B, 3, 0x10, 0,    0};
  uint8_t Small[8];
  EXPECT_EQ(P->SubmitCommand(P, sizeof(Read), Read, sizeof(Small), Small), EFI_BUFFER_TOO_SMALL);
  uint8_t Response[128] = {};
  ASSERT_EQ(P->SubmitCommand(P, sizeof(Read), Read, sizeof(Response), Response), EFI_SUCCESS);
  EXPECT_EQ(Hex(Response + 30, 32),
            "6ed5abbb425c3c65dc3c9d524ab9bd8143014ba2f92e4a7585039b254be8d275");
  // The record: PCR 4, the type, two digests, size 3, "act".
  EFI_PHYSICAL_ADDRESS Log = 0, Last = 0;
  BOOLEAN Truncated = FALSE;
  ASSERT_EQ(P->GetEventLog(P, 2, &Log, &Last, &Truncated), EFI_SUCCESS);
  const auto* R = reinterpret_cast<const uint8_t*>(Last);
  EXPECT_EQ(Hex(R, 12), "040000000700008002000000");
  EXPECT_EQ(Hex(R + 12, 2), "0400");
  EXPECT_EQ(Hex(R + 34, 2), "0b00");
  EXPECT_EQ(Hex(R + 68, 7), "03000000616374");
}

TEST_F(Tpm20Bed, RefusesSizesBeyondTheBufferAndReportsAFullLog) {
  struct Bad {
    const char* Name;
    uint64_t Flags;
    std::vector<uint8_t> Event;
    EFI_STATUS Status;
  };
  std::vector<uint8_t> Oversized = Tcg2Event(7, 0x80000007, "x");
  Oversized[0] = 0xF0; // Size beyond the 19 bytes the buffer holds
  const Bad Cases[] = {
      {"size past the buffer", 0, Oversized, EFI_INVALID_PARAMETER},
      {"header size below 14", 0, Tcg2Event(7, 0x80000007, "x", 13), EFI_INVALID_PARAMETER},
      {"header size past the size", 0, Tcg2Event(7, 0x80000007, "x", 200), EFI_INVALID_PARAMETER},
      {"PCR 24", 0, Tcg2Event(24, 0x80000007, "x"), EFI_INVALID_PARAMETER},
      {"PE/COFF image", 0x10, Tcg2Event(7, 0x80000007, "x"), EFI_UNSUPPORTED},
  };
  for (const Bad& C : Cases) {
    EXPECT_EQ(Extend(C.Flags, "data", C.Event), C.Status) << C.Name;
  }
  EXPECT_TRUE(Seen.Events.empty());
  // Extend only: the PCR moves, the log does not grow.
  ASSERT_EQ(Extend(1, "data", Tcg2Event(7, 0x80000007, "x")), EFI_SUCCESS);
  EFI_PHYSICAL_ADDRESS Log = 0, Last = 0;
  BOOLEAN Truncated = FALSE;
  ASSERT_EQ(P->GetEventLog(P, 2, &Log, &Last, &Truncated), EFI_SUCCESS);
  EXPECT_EQ(Last, Log);

  // A log with room for the Spec ID event only: extended, not logged, EFI_VOLUME_FULL.
  Start(70);
  EXPECT_EQ(Extend(0, "data", Tcg2Event(7, 0x80000007, "x")), EFI_VOLUME_FULL);
  ASSERT_EQ(P->GetEventLog(P, 2, &Log, &Last, &Truncated), EFI_SUCCESS);
  EXPECT_TRUE(Truncated);
  EXPECT_FALSE(Seen.Events.back().Logged);
}

TEST(TcgProtocol, HashesWithTheTpm12AndFillsTheCallersDigest) {
  emu::ProtocolTestBed Bed;
  emu::board::TpmObservation Seen;
  TpmDevice Device(TpmFamily::Tpm12, {});
  emu::Tpm12Client(Device).Startup();
  emu::TcgProtocol Tcg(Bed.Environment(), &Device, 0x1000, Seen);
  EFI_TCG_PROTOCOL* P = Tcg.Interface();

  TCG_EFI_BOOT_SERVICE_CAPABILITY Cap = {};
  ASSERT_EQ(P->StatusCheck(P, &Cap, nullptr, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_TRUE(Cap.TPMPresentFlag);

  uint8_t Abc[] = {'a', 'b', 'c'};
  uint8_t Digest[20] = {};
  uint8_t* Result = Digest;
  UINT64 Length = sizeof(Digest);
  EXPECT_EQ(P->HashAll(P, Abc, 3, 0x00000005, &Length, &Result), EFI_UNSUPPORTED) << "SHA-1 only";
  ASSERT_EQ(P->HashAll(P, Abc, 3, 0x00000004, &Length, &Result), EFI_SUCCESS);
  EXPECT_EQ(Hex(Digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d"); // FIPS 180 "abc"

  // PCR 5, EV_EFI_ACTION, a digest for the protocol to fill, 3 bytes of event data.
  std::vector<uint8_t> Event(32 + 3, 0);
  Event[0] = 5;
  Event[4] = 0x07;
  Event[7] = 0x80;
  Event[28] = 3;
  std::memcpy(&Event[32], "abc", 3);
  auto* E = reinterpret_cast<TCG_PCR_EVENT*>(Bed.Buffer(Event));
  UINT32 Number = 0;
  EFI_PHYSICAL_ADDRESS Last = 0;
  ASSERT_EQ(P->HashLogExtendEvent(P, reinterpret_cast<uintptr_t>(Bed.Buffer({'a', 'b', 'c'})), 3,
                                  0x00000004, E, &Number, &Last),
            EFI_SUCCESS);
  EXPECT_EQ(Hex(E->Digest.Digest, 20), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Number, 1u);
  EXPECT_EQ(Hex(reinterpret_cast<const uint8_t*>(Last), 35),
            Hex(Event.data(), 8) + "a9993e364706816aba3e25717850c26c9cd0d89d"
                                   "03000000616263");
  // An event size past the caller's buffer is refused, not read.
  Event[28] = 0x40;
  auto* Long = reinterpret_cast<TCG_PCR_EVENT*>(Bed.Buffer(Event));
  EXPECT_EQ(P->HashLogExtendEvent(P, reinterpret_cast<uintptr_t>(Abc), 3, 0x00000004, Long, &Number,
                                  &Last),
            EFI_INVALID_PARAMETER);
}

// libtpms has one TPM per process: boots on several threads take turns, each TPM starting clean
// (PCR 7 extended once with SHA-256 of "abc"), and a second TPM on the thread holding one is
// refused rather than left to wait for itself.
TEST(TpmDevice, OneAtATimeAcrossThreads) {
  const std::string Once = "589f9ffed4c477966bfb8d41f37895b08c69047df8f911d6f3b57fbe08faee8d";
  std::vector<std::string> Seen[2];
  auto Boots = [&Seen](int Thread) {
    for (int Boot = 0; Boot < 3; ++Boot) {
      TpmDevice Device(TpmFamily::Tpm20, {});
      emu::Tpm2Client Tpm(Device);
      Tpm.Startup();
      const uint8_t Abc[] = {'a', 'b', 'c'};
      Tpm.HashAndExtend(7, Abc);
      const auto Pcr7 = Tpm.ReadBank(0x000B).at(7);
      Seen[Thread].push_back(Hex(Pcr7.data(), Pcr7.size()));
    }
  };
  std::thread First(Boots, 0);
  std::thread Second(Boots, 1);
  First.join();
  Second.join();
  for (const auto& Values : Seen) {
    EXPECT_EQ(Values, std::vector<std::string>(3, Once));
  }
  TpmDevice Held(TpmFamily::Tpm20, {});
  EXPECT_THROW(TpmDevice(TpmFamily::Tpm20, {}), std::logic_error);
}

} // namespace
