// The DMA-protection-disabled measurement on fake TPM 2.0 and 1.2 protocols, event bytes as the
// TCG layouts give them.
#include <gtest/gtest.h>

#include <cstring>

#include "board/policies/dma_protection_measure.h"
#include "common/firmware_services/protocols/tcg.h"
#include "common/firmware_services/protocols/tcg2.h"
#include "tests/support/devices_guids.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The text is 23 characters with no terminating zero, and both expected events depend on that
// count: 18 header bytes plus 23 give the size 41 (0x29), and the 1.2 event stores 23 (0x17)
// alone.
const Bytes kText = {'D', 'M', 'A', ' ', 'P', 'r', 'o', 't', 'e', 'c', 't', 'i',
                     'o', 'n', ' ', 'D', 'i', 's', 'a', 'b', 'l', 'e', 'd'};

// One recorded call. The bytes are copied during the call, so the checks do not depend on how long
// the caller's buffers live. Flags is filled by the 2.0 fake and Algorithm by the 1.2 fake; the
// other one stays 0.
struct Measured {
  Bytes Data;
  Bytes Event;
  uint64_t Flags = 0;
  uint32_t Algorithm = 0;
};

struct Tpm2 {
  EFI_TCG2_PROTOCOL Protocol{};
  // Returned only after the call has been recorded, so a test that sets an error still finds the
  // attempt in Calls.
  EFI_STATUS Status = EFI_SUCCESS;
  std::vector<Measured> Calls;
};
struct Tpm12 {
  EFI_TCG_PROTOCOL Protocol{};
  std::vector<Measured> Calls;
};
// The protocol functions are plain function pointers without a context of the test's own, so they
// find their recorder here. Board's constructor sets both pointers, and they are valid only while
// that Board lives.
Tpm2* gTpm2 = nullptr;
Tpm12* gTpm12 = nullptr;

EFI_STATUS EFIAPI Tcg2HashLogExtendEvent(EFI_TCG2_PROTOCOL* This, UINT64 Flags,
                                         EFI_PHYSICAL_ADDRESS Data, UINT64 Length,
                                         EFI_TCG2_EVENT* Event) {
  EXPECT_EQ(This, &gTpm2->Protocol);
  const uint8_t* D = reinterpret_cast<const uint8_t*>(Data);
  const uint8_t* E = reinterpret_cast<const uint8_t*>(Event);
  uint32_t Size;
  // The 2.0 event begins with its own total size, header and text included, so Size alone tells
  // how much to copy.
  std::memcpy(&Size, E, 4);
  gTpm2->Calls.push_back({Bytes(D, D + Length), Bytes(E, E + Size), Flags, 0});
  return gTpm2->Status;
}

EFI_STATUS EFIAPI TcgHashLogExtendEvent(EFI_TCG_PROTOCOL* This, EFI_PHYSICAL_ADDRESS Data,
                                        UINT64 Length, TCG_ALGORITHM_ID Algorithm,
                                        TCG_PCR_EVENT* Event, UINT32* Number,
                                        EFI_PHYSICAL_ADDRESS* Last) {
  EXPECT_EQ(This, &gTpm12->Protocol);
  EXPECT_NE(Number, nullptr);
  EXPECT_NE(Last, nullptr);
  const uint8_t* D = reinterpret_cast<const uint8_t*>(Data);
  const uint8_t* E = reinterpret_cast<const uint8_t*>(Event);
  uint32_t EventSize;
  // The event size follows the PCR index (4), the event type (4) and the SHA-1 digest (20), hence
  // offset 28. It counts the text only, so the whole event is 32 + 23 = 55 bytes here.
  std::memcpy(&EventSize, E + 28, 4);
  gTpm12->Calls.push_back({Bytes(D, D + Length), Bytes(E, E + 32 + EventSize), 0, Algorithm});
  return EFI_SUCCESS;
}

Bytes Cat(Bytes A, const Bytes& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}
// Size 41, header size 14, version 1, PCR 7, EV_EFI_ACTION, the text.
const Bytes kTcg2Event =
    Cat({0x29, 0, 0, 0, 0x0E, 0, 0, 0, 0x01, 0x00, 0x07, 0, 0, 0, 0x07, 0, 0, 0x80}, kText);
// PCR 7, EV_EFI_ACTION, a zero SHA-1 digest for the protocol to fill, event size 23, the text.
const Bytes kTcgEvent =
    Cat(Cat({0x07, 0, 0, 0, 0x07, 0, 0, 0x80}, Cat(Bytes(20, 0), {0x17, 0, 0, 0})), kText);

// Both fakes are always wired up, and the two flags decide only which protocol can be located. An
// absent protocol therefore still has an empty call list to check.
struct Board : devices::Board {
  Tpm2 T2;
  Tpm12 T1;
  Board(bool With2, bool With12) {
    gTpm2 = &T2;
    gTpm12 = &T1;
    T2.Protocol.HashLogExtendEvent = Tcg2HashLogExtendEvent;
    T1.Protocol.HashLogExtendEvent = TcgHashLogExtendEvent;
    if (With2) {
      InstallProtocol(documented::Tcg2, &T2.Protocol);
    }
    if (With12) {
      InstallProtocol(documented::Tcg, &T1.Protocol);
    }
  }
};

TEST(MeasureDmaProtectionDisabled, OneEventThroughTpm20) {
  Board B(true, true);
  MeasureDmaProtectionDisabled(nullptr, nullptr);
  ASSERT_EQ(B.T2.Calls.size(), 1u);
  EXPECT_EQ(B.T2.Calls[0].Flags, 0u);
  EXPECT_EQ(B.T2.Calls[0].Data, kText);
  EXPECT_EQ(B.T2.Calls[0].Event, kTcg2Event);
  // With both protocols installed, a successful 2.0 measurement must leave 1.2 alone, or the event
  // would be measured twice.
  EXPECT_TRUE(B.T1.Calls.empty());
  EXPECT_TRUE(B.Events.empty());
}

TEST(MeasureDmaProtectionDisabled, FallsBackToTpm12WhenTpm20FailsOrIsMissing) {
  // The first round has a 2.0 protocol that is tried once and fails; the second has none, so
  // Status plays no part and the 2.0 list stays empty. Both must end in the same single 1.2 event.
  for (bool With2 : {true, false}) {
    Board B(With2, true);
    B.T2.Status = EFI_DEVICE_ERROR;
    MeasureDmaProtectionDisabled(nullptr, nullptr);
    EXPECT_EQ(B.T2.Calls.size(), With2 ? 1u : 0u);
    ASSERT_EQ(B.T1.Calls.size(), 1u);
    EXPECT_EQ(B.T1.Calls[0].Algorithm, 4u) << "SHA-1";
    EXPECT_EQ(B.T1.Calls[0].Data, kText);
    EXPECT_EQ(B.T1.Calls[0].Event, kTcgEvent);
  }
}

TEST(MeasureDmaProtectionDisabled, NeitherProtocolMeasuresNothing) {
  Board B(false, false);
  MeasureDmaProtectionDisabled(nullptr, nullptr);
  EXPECT_TRUE(B.T2.Calls.empty());
  EXPECT_TRUE(B.T1.Calls.empty());
}

} // namespace
