// UpdateCapsule and QueryCapsuleCapabilities called as an OS calls them after exit boot services:
// the flag rules, the capsule GUIDs the platform takes, the scatter-gather list against the
// header array, and what is kept for the next boot.
#include "tests/platform/firmware_fixture.h"

#include <cstring>

namespace emu::test {
namespace {

// UEFI status codes written out: errors have the top bit set.
constexpr EFI_STATUS kHigh = 0x8000000000000000ULL;
constexpr EFI_STATUS kInvalidParameter = kHigh | 2;
constexpr EFI_STATUS kUnsupported = kHigh | 3;
constexpr EFI_STATUS kOutOfResources = kHigh | 9;
// Capsule header flags of the UEFI standard.
constexpr uint32_t kPersist = 0x00010000, kPopulate = 0x00020000, kInitiateReset = 0x00040000;
// 6DCBD5ED-E82D-4C44-BDA1-7194199AD92A, the firmware-management capsule GUID.
constexpr EFI_GUID kFmpCapsule = {
    0x6DCBD5ED, 0xE82D, 0x4C44, {0xBD, 0xA1, 0x71, 0x94, 0x19, 0x9A, 0xD9, 0x2A}};
constexpr EFI_GUID kOtherCapsule = {
    0x11111111, 0x2222, 0x3333, {0x44, 0x44, 0x55, 0x55, 0x55, 0x55, 0x55, 0x55}};

FirmwareOptions TakesFmpCapsules() {
  FirmwareOptions Options;
  Options.UpdateCapsuleGuids = {kFmpCapsule};
  Options.MaxCapsuleSize = 64 * 1024;
  return Options;
}

struct UpdateCapsuleTest : FirmwareTest {
  UpdateCapsuleTest() : FirmwareTest(TakesFmpCapsules()) { Fw.ExitBootServices(); }
};

// A capsule of Size bytes: header (28 bytes) and a counting body.
std::vector<uint8_t> Capsule(const EFI_GUID& Guid, uint32_t Flags, uint32_t Size = 100,
                             uint32_t HeaderSize = 28) {
  std::vector<uint8_t> Bytes(Size);
  for (size_t I = 0; I < Bytes.size(); I++) {
    Bytes[I] = static_cast<uint8_t>(I * 3);
  }
  std::memcpy(Bytes.data(), &Guid, 16);
  std::memcpy(Bytes.data() + 16, &HeaderSize, 4);
  std::memcpy(Bytes.data() + 20, &Flags, 4);
  std::memcpy(Bytes.data() + 24, &Size, 4);
  return Bytes;
}

// Descriptors {length, address}: blocks of Piece bytes, ended by a zero descriptor.
std::vector<uint64_t> ListOf(std::vector<uint8_t>& Bytes, size_t Piece) {
  std::vector<uint64_t> List;
  for (size_t At = 0; At < Bytes.size(); At += Piece) {
    List.push_back(std::min(Piece, Bytes.size() - At));
    List.push_back(reinterpret_cast<uint64_t>(Bytes.data() + At));
  }
  List.insert(List.end(), {0, 0});
  return List;
}

TEST_F(UpdateCapsuleTest, ThePlatformTakesOnlyPersistentCapsulesItKnowsAtRunTime) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Bytes;
    EFI_STATUS Expected;
  };
  const Case Cases[] = {
      {"persistent FMP capsule", Capsule(kFmpCapsule, kPersist), EFI_SUCCESS},
      {"persistent, published after the reset", Capsule(kFmpCapsule, kPersist | kPopulate),
       EFI_SUCCESS},
      {"processed at once: not at run time", Capsule(kFmpCapsule, 0), kOutOfResources},
      {"a reset asked for without persisting", Capsule(kFmpCapsule, kInitiateReset),
       kInvalidParameter},
      {"publishing asked for without persisting", Capsule(kFmpCapsule, kPopulate),
       kInvalidParameter},
      {"a GUID the platform does not take", Capsule(kOtherCapsule, kPersist), kUnsupported},
      {"a header larger than the capsule", Capsule(kFmpCapsule, kPersist, 100, 101),
       kInvalidParameter},
      {"a header smaller than 28 bytes", Capsule(kFmpCapsule, kPersist, 100, 27),
       kInvalidParameter},
      {"larger than the platform keeps", Capsule(kFmpCapsule, kPersist, 64 * 1024 + 1),
       kOutOfResources},
  };
  for (const Case& C : Cases) {
    std::vector<uint8_t> Bytes = C.Bytes;
    auto* Header = reinterpret_cast<EFI_CAPSULE_HEADER*>(Bytes.data());
    UINT64 Max = 0;
    EFI_RESET_TYPE Reset = EfiResetShutdown;
    EXPECT_EQ(Rt()->QueryCapsuleCapabilities(&Header, 1, &Max, &Reset), C.Expected) << C.What;
    if (C.Expected == EFI_SUCCESS) {
      EXPECT_EQ(Max, 64u * 1024) << C.What;
      EXPECT_EQ(Reset, EfiResetWarm) << C.What; // memory survives a warm reset only
    }
    auto List = ListOf(Bytes, 4096);
    EXPECT_EQ(Rt()->UpdateCapsule(&Header, 1, reinterpret_cast<uint64_t>(List.data())), C.Expected)
        << C.What;
  }
  ASSERT_EQ(Fw.PersistedCapsules().size(), 2u);
  EXPECT_EQ(Fw.PersistedCapsules()[0], Capsule(kFmpCapsule, kPersist));
  EFI_CAPSULE_HEADER* None = nullptr;
  UINT64 Max = 0;
  EFI_RESET_TYPE Reset{};
  EXPECT_EQ(Rt()->QueryCapsuleCapabilities(&None, 1, &Max, &Reset), kInvalidParameter);
  EXPECT_EQ(Rt()->QueryCapsuleCapabilities(nullptr, 0, &Max, &Reset), kInvalidParameter);
}

// The list is what survives the reset: it must hold exactly the capsules of the array, through
// continuations, and a list that never ends or holds too much is refused.
TEST_F(UpdateCapsuleTest, TheScatterGatherListMustHoldTheCapsulesOfTheArray) {
  std::vector<uint8_t> A = Capsule(kFmpCapsule, kPersist, 5000);
  std::vector<uint8_t> B = Capsule(kFmpCapsule, kPersist, 300);
  EFI_CAPSULE_HEADER* Headers[] = {reinterpret_cast<EFI_CAPSULE_HEADER*>(A.data()),
                                   reinterpret_cast<EFI_CAPSULE_HEADER*>(B.data())};
  auto ListB = ListOf(B, 128);
  auto ListA = ListOf(A, 4096);
  ListA[ListA.size() - 1] = reinterpret_cast<uint64_t>(ListB.data()); // continue with B
  auto Address = [](std::vector<uint64_t>& L) { return reinterpret_cast<uint64_t>(L.data()); };

  // The array says A then B: a list of B alone, or of A and B swapped, is not what it vouches for.
  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 2, Address(ListB)), kInvalidParameter);
  auto Swapped = ListOf(B, 128);
  Swapped[Swapped.size() - 1] = Address(ListA);
  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 2, Address(Swapped)), kInvalidParameter);
  std::vector<uint64_t> AOnly = ListOf(A, 4096);
  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 1, Address(ListA)), kInvalidParameter) << "too much";
  std::vector<uint64_t> Loop = {0, 0};
  Loop[1] = Address(Loop); // a continuation to itself
  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 1, Address(Loop)), kInvalidParameter);
  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 1, 0), kInvalidParameter);
  EXPECT_TRUE(Fw.PersistedCapsules().empty());

  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 1, Address(AOnly)), EFI_SUCCESS);
  EXPECT_EQ(Rt()->UpdateCapsule(Headers, 2, Address(ListA)), EFI_SUCCESS);
  ASSERT_EQ(Fw.PersistedCapsules().size(), 3u);
  EXPECT_EQ(Fw.PersistedCapsules()[0], A);
  EXPECT_EQ(Fw.PersistedCapsules()[1], A);
  EXPECT_EQ(Fw.PersistedCapsules()[2], B);
}

TEST_F(UpdateCapsuleTest, ACapsuleThatAsksForTheResetGetsAWarmOne) {
  std::vector<uint8_t> A = Capsule(kFmpCapsule, kPersist | kInitiateReset);
  auto* Header = reinterpret_cast<EFI_CAPSULE_HEADER*>(A.data());
  auto List = ListOf(A, 4096);
  Fw.Run([&] { Rt()->UpdateCapsule(&Header, 1, reinterpret_cast<uint64_t>(List.data())); });
  ASSERT_TRUE(Fw.Reset().has_value());
  EXPECT_EQ(Fw.Reset()->Type, EfiResetWarm);
  EXPECT_FALSE(Fw.Reset()->PowerLoss);
  EXPECT_EQ(Fw.PersistedCapsules().size(), 1u);
}

} // namespace
} // namespace emu::test
