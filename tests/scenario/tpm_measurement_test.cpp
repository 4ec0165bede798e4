// The DMA-protection-disabled measurement on the board's real TPM: a TPM 2.0, a TCG2 protocol
// without a TPM 2.0 beside a TPM 1.2, a failing TCG2 call, neither protocol; the digests and
// final PCR values written out as SHA-1 and SHA-256 of "DMA Protection Disabled" give them.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/boot/boot_runner.h"
#include "platform/tpm/tpm_settings.h"
#include "tests/support/documented_guids.h"

namespace {

using emu::board::BootResult;
using emu::board::Scenario;
using emu::board::TpmKind;
using emu::board::TpmObservation;
using emu::board::TpmSettings;

// Boots an emulated board with chosen TPM settings and checks how the driver's measurement reaches
// PCR 7. Board builds the scenario, BootBoard runs it, and the tests look up the TpmObservation in
// each boot's result for calls, events and PCR values. Byte 135 of SaSetup decides whether the
// measuring callback is armed, and the TPM settings decide which protocol it finds. Hex and Pcr
// turn observed bytes into the lowercase form of the expected strings.
constexpr uint32_t kNvBsRt = 0x7;
const std::string kText = "DMA Protection Disabled";
// SHA-1 and SHA-256 of the 23 bytes, and PCR 7 after one extend of each from all zeros.
const std::string kSha1 = "9fe8d0ea5d957afef0687f80b6d0f0ec0aac6111";
const std::string kSha256 = "019537eeff4f1858181e09d26faa59a5ad3a9d8eef3d1bbbb35288e0e16d656c";
const std::string kSha384 = "dfb0b7b50fee6e5a2a66b537333aa3343fc19a8ed673811f8092e9a48b07ecec"
                            "1cf4a288fa33466574061c59b21af5a0";
// An extend stores the hash of the old PCR value followed by the new digest, so this is SHA-1 over
// 20 zero bytes and then the 20 bytes of kSha1.
const std::string kPcr7Sha1 = "540318fef137aa10f96f9481020dde0410468410";
const std::string kPcr7Sha256 = "dffef2c1faee2bf2d503a8186c401ed30fc812887b82b66284cc1a29e897a6a9";
const std::string kPcr7Sha384 = "7b96a13d38b1e1c3b188de5f54b6338e692c9964b4d6153c2e95bdb4c0914682"
                                "b2a91b49b3cc55d90a82accdce2b35db";

std::string Hex(const std::vector<uint8_t>& Bytes) {
  std::string Text;
  char Two[3];
  for (uint8_t B : Bytes) {
    // The zero padding keeps byte 0x07 as "07", so a 20-byte digest is always 40 characters.
    std::snprintf(Two, sizeof(Two), "%02x", B);
    Text += Two;
  }
  return Text;
}

// The reference board with "SaSetup" (byte 135 as given) and the TPM settings.
Scenario Board(uint8_t Byte135, const std::function<void(TpmSettings&)>& Tpm, unsigned Boots = 1) {
  Scenario Board = emu::board::ReferenceBoard();
  // The other bytes are 1, so with Byte135 at 0 a driver that read a neighbouring offset would not
  // see the zero.
  std::vector<uint8_t> SaSetup(1061, 1);
  SaSetup[135] = Byte135;
  Board.Variables.push_back({u"SaSetup", documented::SaSetupVariable, kNvBsRt, SaSetup});
  TpmSettings& Settings = Board.Boots[0].Parts.Get<TpmSettings>();
  // Starting from the defaults lets a case name only what it needs, with nothing carried over from
  // the reference board.
  Settings = TpmSettings{};
  Tpm(Settings);
  Board.Boots.assign(Boots, Board.Boots[0]);
  return Board;
}

std::vector<BootResult> BootBoard(const Scenario& Board) {
  emu::board::BootRunner Runner(Board, {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
  return Runner.BootAll();
}

// Bank is a position in Pcrs, not an algorithm number. An absent bank gives an empty string, which
// equals no expected value here, so the comparison fails instead of indexing past the end.
std::string Pcr(const TpmObservation& Seen, size_t Bank, uint32_t Index) {
  return Seen.Pcrs.size() > Bank ? Hex(Seen.Pcrs[Bank].Values.at(Index)) : "";
}

struct MeasureCase {
  const char* Name;
  std::function<void(TpmSettings&)> Tpm;
  std::vector<std::pair<std::string, uint64_t>> Calls; // protocol and status, in call order
  std::string Protocol;                                // the one event's, empty for none
};

TEST(DmaProtectionMeasurement, GoesThroughTheTpmThereIs) {
  const MeasureCase Cases[] = {
      {"TPM 2.0", [](TpmSettings& T) { T.Kind = TpmKind::Tpm20; }, {{"TCG2", 0}}, "TCG2"},
      {"TCG2 with no TPM 2.0 behind it, TPM 1.2 present",
       [](TpmSettings& T) {
         // The TCG2 protocol is present although the chip is a TPM 1.2: its call must fail with a
         // device error, and the same callback then turns to TCG.
         T.Kind = TpmKind::Tpm12;
         T.Tcg2Protocol = true;
       },
       {{"TCG2", EFI_DEVICE_ERROR}, {"TCG", 0}},
       "TCG"},
      {"TCG2 with no TPM 2.0, nothing else",
       [](TpmSettings& T) { T.Tcg2Protocol = true; },
       {{"TCG2", EFI_DEVICE_ERROR}},
       ""},
  };
  for (const MeasureCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const BootResult Boot = BootBoard(Board(0, C.Tpm)).at(0);
    EXPECT_FALSE(Boot.Reset.has_value());
    const TpmObservation* Seen = Boot.Parts.Find<TpmObservation>();
    ASSERT_NE(Seen, nullptr);
    // The size check guards the indexing below and also rules out extra attempts: once TCG2
    // succeeds in the first case, TCG must not be called.
    ASSERT_EQ(Seen->Calls.size(), C.Calls.size());
    for (size_t I = 0; I < C.Calls.size(); ++I) {
      EXPECT_EQ(Seen->Calls[I].Protocol, C.Calls[I].first);
      EXPECT_EQ(Seen->Calls[I].Pcr, 7u);
      EXPECT_EQ(Seen->Calls[I].Status, C.Calls[I].second);
      EXPECT_EQ(Seen->Calls[I].By.Callback, "BoardInitDxe:MeasureDmaProtectionDisabled");
    }
    // A failed call is still listed in Calls but leaves no event, so the remaining checks do not
    // apply.
    if (C.Protocol.empty()) {
      EXPECT_TRUE(Seen->Events.empty());
      continue;
    }
    ASSERT_EQ(Seen->Events.size(), 1u);
    const auto& Event = Seen->Events[0];
    EXPECT_EQ(Event.Protocol, C.Protocol);
    EXPECT_EQ(Event.Pcr, 7u);
    EXPECT_EQ(Event.Type, 0x80000007u);
    EXPECT_EQ(std::string(Event.Data.begin(), Event.Data.end()), kText);
    EXPECT_TRUE(Event.Logged);
    ASSERT_GE(Event.Digests.size(), 1u);
    EXPECT_EQ(Event.Digests[0].Algorithm, 0x0004) << "SHA-1";
    EXPECT_EQ(Hex(Event.Digests[0].Bytes), kSha1);
    EXPECT_EQ(Pcr(*Seen, 0, 7), kPcr7Sha1);
    EXPECT_EQ(Pcr(*Seen, 0, 0), std::string(40, '0')) << "only PCR 7 moves";
    if (C.Protocol == "TCG2") {
      ASSERT_EQ(Event.Digests.size(), 2u);
      EXPECT_EQ(Event.Digests[1].Algorithm, 0x000B) << "SHA-256";
      EXPECT_EQ(Hex(Event.Digests[1].Bytes), kSha256);
      EXPECT_EQ(Pcr(*Seen, 1, 7), kPcr7Sha256);
    } else {
      // The TPM 1.2 log: PCR 7, EV_EFI_ACTION, the SHA-1 digest, size 23, the text.
      ASSERT_EQ(Seen->EventLog.size(), 32u + 23u);
      // Numbers in the log are little-endian: PCR 7 reads 07000000 and type 0x80000007 reads
      // 07000080. The digest fills bytes 8 to 27 and the size bytes 28 to 31, where 23 is 0x17.
      EXPECT_EQ(Hex({Seen->EventLog.begin(), Seen->EventLog.begin() + 8}), "0700000007000080");
      EXPECT_EQ(Hex({Seen->EventLog.begin() + 8, Seen->EventLog.begin() + 28}), kSha1);
      EXPECT_EQ(Hex({Seen->EventLog.begin() + 28, Seen->EventLog.begin() + 32}), "17000000");
    }
  }
}

TEST(DmaProtectionMeasurement, NothingWithoutATpmOrWithDmaProtectionOn) {
  // Neither protocol: the callback runs, measures nothing and the boot goes on.
  const BootResult None = BootBoard(Board(0, [](TpmSettings&) {})).at(0);
  EXPECT_EQ(None.Parts.Find<TpmObservation>(), nullptr);
  // One run without an observation tells a callback that found no protocol from one that was never
  // armed, the case checked next.
  EXPECT_EQ(None.CallbacksOf("MeasureDmaProtectionDisabled").size(), 1u);
  EXPECT_FALSE(None.Reset.has_value());
  // Byte 135 not 0: never armed, the TPM 2.0 sees no call and PCR 7 stays zero.
  const BootResult On = BootBoard(Board(1, [](TpmSettings& T) { T.Kind = TpmKind::Tpm20; })).at(0);
  EXPECT_TRUE(On.CallbacksOf("MeasureDmaProtectionDisabled").empty());
  const TpmObservation* Seen = On.Parts.Find<TpmObservation>();
  ASSERT_NE(Seen, nullptr);
  EXPECT_TRUE(Seen->Calls.empty());
  EXPECT_EQ(Pcr(*Seen, 1, 7), std::string(64, '0'));
}

TEST(DmaProtectionMeasurement, AFailingTcg2CallMeasuresNothingWithoutATpm12) {
  Scenario Faulty = Board(0, [](TpmSettings& T) { T.Kind = TpmKind::Tpm20; });
  // Fails the first call of this service with a device error; the final false means no power loss,
  // so the boot goes on.
  Faulty.Boots[0].Faults.push_back({"TCG2.HashLogExtendEvent", 1, EFI_DEVICE_ERROR, false});
  const BootResult Boot = BootBoard(Faulty).at(0);
  const TpmObservation* Seen = Boot.Parts.Find<TpmObservation>();
  ASSERT_NE(Seen, nullptr);
  ASSERT_EQ(Seen->Calls.size(), 1u);
  EXPECT_EQ(Seen->Calls[0].Status, EFI_DEVICE_ERROR);
  EXPECT_TRUE(Seen->Events.empty());
  EXPECT_EQ(Pcr(*Seen, 1, 7), std::string(64, '0'));
  EXPECT_FALSE(Boot.Reset.has_value());
}

TEST(DmaProtectionMeasurement, TheBanksTheBoardAllocatesAndAFreshPcr7EveryBoot) {
  const auto Boots = BootBoard(Board(
      0,
      [](TpmSettings& T) {
        T.Kind = TpmKind::Tpm20;
        T.Banks = {0x000C, 0x0004}; // SHA-384 and SHA-1
      },
      2));
  ASSERT_EQ(Boots.size(), 2u);
  for (const BootResult& Boot : Boots) {
    const TpmObservation* Seen = Boot.Parts.Find<TpmObservation>();
    ASSERT_NE(Seen, nullptr);
    ASSERT_EQ(Seen->ActiveBanks.size(), 2u);
    ASSERT_EQ(Seen->Events.size(), 1u);
    ASSERT_EQ(Seen->Pcrs.size(), 2u);
    // The expected value follows the algorithm found at each position, so SHA-384 need not come
    // first, but the event's digests and the PCR banks must share one order.
    for (size_t Bank = 0; Bank < 2; ++Bank) {
      const auto Algorithm = Seen->Pcrs[Bank].Algorithm;
      EXPECT_EQ(Seen->Events[0].Digests[Bank].Algorithm, Algorithm) << "the log's bank order";
      // Had PCR 7 survived the first boot, the second would hold the hash of kPcr7Sha1 followed by
      // kSha1, not the single-extend value.
      EXPECT_EQ(Pcr(*Seen, Bank, 7), Algorithm == 0x000C ? kPcr7Sha384 : kPcr7Sha1)
          << "boot " << Boot.Index << ": PCRs start from their reset value each boot";
      EXPECT_EQ(Hex(Seen->Events[0].Digests[Bank].Bytes), Algorithm == 0x000C ? kSha384 : kSha1);
    }
  }
}

} // namespace
