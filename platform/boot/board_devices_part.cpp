// The board-devices part: adds the Ethernet controller, flash controller and PMC models to the
// machine, installs the platform NVS area protocol before the drivers load and types the
// scenario's keys at the console.
#include <cstring>
#include <vector>

#include "common/firmware_services/protocols/platform_nvs_area.h"
#include "platform/boot/board_devices.h"
#include "platform/boot/board_part.h"
#include "platform/boot/boot_runner.h"
#include "platform/machine/fixed_registers.h"

namespace emu::board {
namespace {

constexpr uint64_t kEthernetBlockSize = 0x20000; // bits 16:0 of the BAR are not address bits
constexpr uint64_t kFlashBlockSize = 0x1000;
constexpr size_t kNvsAreaSize = 0x1000;
constexpr size_t kNvsPmcDataOffset = 0xA1B;
constexpr size_t kPmcDataBytes = 48 * 4;

class BoardDevicesPart : public BoardPart {
public:
  BoardDevicesPart(BoardContext& Board, const BoardDeviceSet& Set) : mSet(Set) {
    if (Set.Ethernet) {
      mEthernetConfig = &Board.Pci.AddFunction<EthernetFunction>({0, 31, 6}, *Set.Ethernet);
      uint64_t Base = Set.Ethernet->MemoryBase & 0xFFFE0000u;
      if (Base != 0 && Base != 0xFFFE0000u) {
        mEthernet = &Board.Hardware.AddMmioDevice<EthernetRegisters>(Base, kEthernetBlockSize,
                                                                     *Set.Ethernet);
      }
    }
    if (Set.Flash) {
      Board.Pci.AddFunction<FlashFunction>({0, 31, 5}, *Set.Flash);
      uint64_t Base = Set.Flash->MemoryBase & 0xFFFFF000u;
      if (Base != 0 && Base != 0xFFFFF000u) {
        Board.Hardware.AddMmioDevice<FlashRegisters>(Base, kFlashBlockSize, Set.Flash->LanRegion);
      }
    }
    if (Set.Pmc) {
      mPmc = &Board.Hardware.AddMmioDevice<Pmc>(kPmcBase, kPmcSize, *Set.Pmc);
    }
  }

  void Attach(Firmware& Core) override {
    mCore = &Core;
    if (mSet.Input != ConsoleInput::Present) {
      Core.ConnectConsoleInput(false);
    }
    for (const ConsoleKey& Key : mSet.ConsoleKeys) {
      Core.QueueKey({Key.ScanCode, Key.UnicodeChar}, Key.AtNs);
    }
    if (mSet.PlatformNvsArea) {
      mNvsArea.assign(kNvsAreaSize, 0);
      mNvs.Area = mNvsArea.data();
      EFI_HANDLE Handle = nullptr;
      Core.InstallProtocol(&Handle, PlatformNvsAreaProtocol, &mNvs);
    }
  }

  void Collect(BootResult& Result) const override {
    auto& Seen = Result.Parts.Get<BoardDeviceObservations>();
    if (mCore != nullptr) {
      Seen.ConsoleText = mCore->ConsoleText(); // the firmware lives until the boot is collected
    }
    if (mEthernet != nullptr) {
      Seen.Ethernet = mEthernet->Observe();
      Seen.Ethernet->PowerControl = static_cast<uint16_t>(mEthernetConfig->Get32(0xCC));
      Seen.Ethernet->Command = static_cast<uint8_t>(mEthernetConfig->Get32(0x04));
    }
    if (mPmc != nullptr) {
      Seen.PmcCommands = mPmc->Commands();
    }
    if (!mNvsArea.empty()) {
      uint32_t Address = 0;
      std::memcpy(&Address, mNvsArea.data() + kNvsPmcDataOffset, sizeof(Address));
      Seen.PmcDataBlockAddress = Address;
      Seen.NvsArea = mNvsArea;
      Seen.PmcDataPage = PageAt(Address);
    }
  }

  void BeforeStep(Firmware& Core, std::string_view Step) override {
    if (mSet.Input == ConsoleInput::FromSecondConnection && Step == "drivers connected #2") {
      Core.ConnectConsoleInput(true);
    }
  }

private:
  // The PMC data the NVS area points at, read only when the address lies in a live allocation
  // of the firmware that holds the whole block.
  std::vector<uint8_t> PageAt(uint32_t Address) const {
    if (mCore == nullptr || Address == 0) {
      return {};
    }
    std::optional<AllocationInfo> Block = mCore->AllocationAt(Address);
    if (!Block || Address - Block->Address + kPmcDataBytes > Block->Size) {
      return {};
    }
    const auto* Bytes = reinterpret_cast<const uint8_t*>(uintptr_t{Address});
    return {Bytes, Bytes + kPmcDataBytes};
  }

  BoardDeviceSet mSet;
  Firmware* mCore = nullptr;
  EthernetFunction* mEthernetConfig = nullptr;
  EthernetRegisters* mEthernet = nullptr;
  Pmc* mPmc = nullptr;
  std::vector<uint8_t> mNvsArea;
  PLATFORM_NVS_AREA_PROTOCOL mNvs{};
};

} // namespace

std::unique_ptr<BoardPart> MakeBoardDevices(BoardContext& Board) {
  const BoardDeviceSet* Set = Board.Spec.Parts.Find<BoardDeviceSet>();
  if (Set == nullptr) {
    return nullptr;
  }
  return std::make_unique<BoardDevicesPart>(Board, *Set);
}

} // namespace emu::board
