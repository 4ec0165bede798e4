// The boot timeline the runner walks: its order, a reset that ends a boot at once, and what the
// next boot keeps.
#include <gtest/gtest.h>

#include "common/firmware_services/protocols/rsc_handler.h"
#include "platform/boot/boot_runner.h"

namespace {

using emu::board::BootRunner;
using emu::board::DriversConnected;
using emu::board::Scenario;

BootRunner RunnerFor(Scenario Board) {
  return BootRunner(std::move(Board), {DXE_BOARD_DRIVER, DXE_CAPSULE_DRIVER});
}

std::vector<std::string> StepNames(const emu::board::BootResult& Boot) {
  std::vector<std::string> Names;
  for (const auto& Step : Boot.Steps) {
    Names.push_back(Step.Name);
  }
  return Names;
}

TEST(BootRunner, ReferenceBoardWalksTheWholeTimelineInOrder) {
  BootRunner Runner = RunnerFor(emu::board::ReferenceBoard());
  std::vector<std::string> Hooked;
  Runner.OnStep(
      [&](emu::Firmware&, const emu::board::TimelineStep& Step) { Hooked.push_back(Step.Name); });
  auto Boot = Runner.Boot();
  const std::vector<std::string> Expected = {
      "load BoardInitDxe",   "load DiskCapsuleDxe", "PCI enumeration complete",
      "component protocols", "end of DXE",          "drivers connected",
      "ready to boot",       "exit boot services",  "virtual-address change"};
  EXPECT_EQ(StepNames(Boot), Expected);
  EXPECT_EQ(Hooked, Expected);
  EXPECT_FALSE(Boot.Reset);
  ASSERT_EQ(Boot.StatusCodes.size(), 1u);
  EXPECT_EQ(Boot.StatusCodes[0].CodeType, 1u);       // a progress code
  EXPECT_EQ(Boot.StatusCodes[0].Value, 0x03101019u); // exit boot services
  // Two from HOBs, two FVI lists, six caches and two processors, the board's FVI record.
  EXPECT_EQ(Boot.Smbios.size(), 13u);
  EXPECT_FALSE(Boot.SmbiosDump.empty());
  // Steps cover the trace without overlap, in time order.
  for (size_t I = 1; I < Boot.Steps.size(); ++I) {
    EXPECT_EQ(Boot.Steps[I].FirstRecord, Boot.Steps[I - 1].EndRecord);
    EXPECT_GE(Boot.Steps[I].StartNs, Boot.Steps[I - 1].EndNs);
  }
}

TEST(BootRunner, ConnectionScheduleDecidesTheStepsAndTheirPlace) {
  struct Case {
    DriversConnected When;
    std::vector<std::string> Connections; // the drivers-connected steps, in order
    bool First;                           // the first one comes before the drivers load
  };
  const Case Cases[] = {
      {DriversConnected::Never, {}, false},
      {DriversConnected::BeforeLoad, {"drivers connected"}, true},
      {DriversConnected::Once, {"drivers connected"}, false},
      {DriversConnected::Twice, {"drivers connected #1", "drivers connected #2"}, false},
  };
  for (const Case& C : Cases) {
    Scenario Board = emu::board::ReferenceBoard();
    Board.Boots[0].Connected = C.When;
    auto Boot = RunnerFor(Board).Boot();
    std::vector<std::string> Names = StepNames(Boot), Connections;
    for (const auto& Name : Names) {
      if (Name.rfind("drivers connected", 0) == 0) {
        Connections.push_back(Name);
      }
    }
    EXPECT_EQ(Connections, C.Connections);
    EXPECT_EQ(!Names.empty() && Names[0] == "drivers connected", C.First);
  }
}

TEST(BootRunner, PowerLossEndsTheBootAtOnceAndTheNextBootStartsAfresh) {
  Scenario Board = emu::board::ReferenceBoard();
  Board.Boots.resize(1);
  Board.Boots[0].Faults.push_back({"SMBIOS.Add", 2, EFI_SUCCESS, true});
  Board.Boots.push_back(emu::board::ReferenceBoard().Boots[0]);
  BootRunner Runner = RunnerFor(Board);

  auto First = Runner.Boot();
  ASSERT_TRUE(First.Reset);
  EXPECT_TRUE(First.Reset->PowerLoss);
  EXPECT_EQ(First.Reset->Service, "SMBIOS.Add");
  EXPECT_EQ(StepNames(First), std::vector<std::string>{"load BoardInitDxe"});
  EXPECT_EQ(First.Smbios.size(), 1u);
  EXPECT_TRUE(First.StatusCodes.empty());

  auto Second = Runner.Boot();
  EXPECT_FALSE(Second.Reset);
  EXPECT_EQ(Second.Steps.size(), 9u);
  EXPECT_EQ(Second.Smbios.size(), 13u); // memory of the first boot is gone
  ASSERT_FALSE(Second.Variables.empty());
  EXPECT_EQ(Second.Variables[0].Name, u"Setup"); // the non-volatile store carried over
}

TEST(BootRunner, CallbacksAreFoundByFunctionName) {
  auto Boot = RunnerFor(emu::board::ReferenceBoard()).Boot();
  auto Runs = Boot.CallbacksOf("OnDriversConnected");
  ASSERT_EQ(Runs.size(), 1u);
  EXPECT_EQ(Runs[0].Origin.Image, "DiskCapsuleDxe");
  EXPECT_TRUE(Boot.CallbacksOf("NoSuchFunction").empty());
}

} // namespace
