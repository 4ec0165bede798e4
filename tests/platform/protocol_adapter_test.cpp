// The emulated adapter information protocol: supported types and blocks as pool memory the
// caller frees, the failures a board chooses, the UEFI answers for bad calls, every call recorded.
#include "tests/platform/firmware_fixture.h"

#include <cstring>

#include "platform/protocols/adapter_information/adapter_instance.h"
#include "platform/protocols/firmware_environment.h"

namespace emu::test {
namespace {

// Takes an emulated adapter from its spec to the answers a driver gets. The spec lists three types
// but describes blocks for two, one of them with a failure status, so a single adapter yields
// success, a chosen error and an unsupported type. Results arrive as pool memory that the test
// frees through boot services. Both adapters report into the same observation object, whose call
// order the test checks by index.
constexpr EFI_GUID kTypeA = {
    0x13A83EC2, 0x26CF, 0x8F3E, {0xEE, 0xA0, 0x36, 0x6E, 0xE2, 0x19, 0x2F, 0x1B}};
constexpr EFI_GUID kTypeB = {
    0x93A41C2F, 0xA09F, 0xE7C2, {0xAC, 0x1F, 0xF2, 0x48, 0x8F, 0x03, 0xEE, 0xC3}};
constexpr EFI_GUID kTypeC = {
    0x24721FC5, 0x2760, 0x4391, {0xAA, 0x5A, 0x5C, 0x03, 0x24, 0xBE, 0x94, 0x19}};

using AdapterTest = FirmwareTest;

TEST_F(AdapterTest, HandsOutPoolCopiesAndTheChosenFailures) {
  AdapterObservations Seen;
  AdapterSpec Spec{.Name = "LAN", .SupportedTypes = {kTypeA, kTypeB, kTypeC}};
  Spec.Blocks = {{.Type = kTypeA, .Data = {1, 2, 3}},
                 {.Type = kTypeB, .Data = {}, .Status = EFI_DEVICE_ERROR}};
  AdapterInstance Adapter(EnvironmentOf(Fw), Spec, 0, Seen);
  EFI_ADAPTER_INFORMATION_PROTOCOL* Aip = Adapter.Interface();

  EFI_GUID* Types = nullptr;
  UINTN Count = 0;
  ASSERT_EQ(Aip->GetSupportedTypes(Aip, &Types, &Count), EFI_SUCCESS);
  ASSERT_EQ(Count, 3u);
  EXPECT_EQ(std::memcmp(&Types[2], &kTypeC, sizeof(EFI_GUID)), 0);
  EXPECT_EQ(Bs()->FreePool(Types), EFI_SUCCESS); // pool the caller owns

  const struct {
    const EFI_GUID* Type;
    EFI_STATUS Status;
    std::vector<uint8_t> Block;
  } Cases[] = {
      {&kTypeA, EFI_SUCCESS, {1, 2, 3}},
      {&kTypeB, EFI_DEVICE_ERROR, {}},
      {&kTypeC, EFI_UNSUPPORTED, {}}, // listed, but no block
      {nullptr, EFI_INVALID_PARAMETER, {}},
  };
  for (const auto& Case : Cases) {
    // Block starts null for each case, so the check after a failure shows that no pointer was
    // handed out.
    VOID* Block = nullptr;
    UINTN Size = 0;
    EXPECT_EQ(Aip->GetInformation(Aip, Case.Type, &Block, &Size), Case.Status);
    if (Case.Status == EFI_SUCCESS) {
      ASSERT_EQ(Size, Case.Block.size());
      EXPECT_EQ(std::memcmp(Block, Case.Block.data(), Size), 0);
      EXPECT_EQ(Bs()->FreePool(Block), EFI_SUCCESS);
    } else {
      EXPECT_EQ(Block, nullptr);
    }
  }
  uint8_t Byte = 0;
  // A type with a block is read-only, while a type that is merely listed is unsupported, the same
  // distinction GetInformation makes.
  EXPECT_EQ(Aip->SetInformation(Aip, &kTypeA, &Byte, 1), EFI_WRITE_PROTECTED);
  EXPECT_EQ(Aip->SetInformation(Aip, &kTypeC, &Byte, 1), EFI_UNSUPPORTED);
  EXPECT_EQ(Aip->GetSupportedTypes(Aip, nullptr, &Count), EFI_INVALID_PARAMETER);
  // The eight are one GetSupportedTypes, four GetInformation, two SetInformation and the refused
  // GetSupportedTypes. Refused calls count too, which puts kTypeA at index 1 and kTypeB at index
  // 2.
  ASSERT_EQ(Seen.Calls.size(), 8u);
  EXPECT_EQ(Seen.Calls[2].Member, "GetInformation");
  EXPECT_EQ(Seen.Calls[2].Status, EFI_DEVICE_ERROR);
  EXPECT_EQ(Seen.Calls[1].Size, 3u);

  // A board whose adapter cannot list its types, and one out of pool.
  AdapterSpec Failing = Spec;
  Failing.SupportedTypesStatus = EFI_NOT_READY;
  AdapterInstance Broken(EnvironmentOf(Fw), Failing, 1, Seen);
  EXPECT_EQ(Broken.Interface()->GetSupportedTypes(Broken.Interface(), &Types, &Count),
            EFI_NOT_READY);
  // FailCall takes the ordinal of a call, counted from the start, and the adapter has already
  // allocated. The next call is therefore the count so far plus one, or 1 if the service has no
  // count yet.
  const auto Counts = Fw.Faults().CallCounts();
  const auto Made = Counts.find("AllocatePool");
  Fw.Faults().FailCall("AllocatePool", (Made == Counts.end() ? 0 : Made->second) + 1,
                       EFI_OUT_OF_RESOURCES);
  VOID* Block = nullptr;
  UINTN Size = 0;
  // The same request succeeded in the loop above, so only the failed allocation can change its
  // answer, and that status reaches the caller unchanged.
  EXPECT_EQ(Aip->GetInformation(Aip, &kTypeA, &Block, &Size), EFI_OUT_OF_RESOURCES);
}

} // namespace
} // namespace emu::test
