// The fake board devices and services.
#include "tests/unit/devices/fake_devices.h"

#include <sys/mman.h>

#include <cstring>

#include "common/firmware_services/protocols/driver_binding.h"
#include "common/firmware_services/protocols/loaded_image.h"
#include "common/firmware_services/services.h"

namespace devices {

Board* Board::Current = nullptr;

// The configuration window starts at 0xC0000000, with the device number shifted by 15 and the
// function by 12: device 31 function 6 gives 0xF8000 + 0x6000 = 0xFE000. The flash controller is
// function 5 of the same device.
static constexpr uintptr_t kLanConfig = 0xC00FE000;
static constexpr uintptr_t kFlashConfig = 0xC00FD000;
static constexpr uint32_t kMdiReady = 1u << 28;
static constexpr uint32_t kMdiReadPhyId = 0x08430000;

// Valid only between a Board's construction and destruction, since Current is null otherwise.
static Machine& M() {
  return Board::Current->Devices;
}

// Builds the configuration space afresh from the fields on each read, so a test's change to a
// field shows at once. Bytes that no field backs read as zero.
static uint64_t ConfigRead(uintptr_t Offset, uint8_t Width, const Ethernet& Lan) {
  uint8_t Space[256] = {};
  std::memcpy(&Space[0x00], &Lan.VendorDevice, 4);
  Space[0x04] = Lan.Command;
  Space[0x0A] = Lan.SubClass;
  Space[0x0B] = Lan.BaseClass;
  std::memcpy(&Space[0x10], &Lan.Bar, 4);
  std::memcpy(&Space[0xCC], &Lan.PmControl, 2);
  uint64_t Value = 0;
  // The whole access has to fit in the 256 bytes: 4 bytes at 0xFE would end at 258, so that read
  // gives zero.
  if (Offset + Width <= sizeof(Space)) {
    std::memcpy(&Value, &Space[Offset], Width);
  }
  return Value;
}

static uint64_t LanRegisterRead(Ethernet& Lan, uintptr_t Register) {
  // Reads and writes share this counter, which lets tests count polls or prove that no register
  // was touched.
  Lan.RegisterAccesses++;
  switch (Register) {
  case 0x0000:
    return Lan.DeviceControl;
  case 0x0018:
    // Bit 2 is worked out on reading and never stored. It comes up once a power cycle was
    // requested, unless the test says that the cycle does not complete.
    return Lan.ExtendedControl | (Lan.PowerCycled && Lan.PowerCycleCompletes ? 1u << 2 : 0);
  case 0x0020:
    return Lan.Mdic;
  case 0x0F00:
    return Lan.Semaphore;
  default:
    return ~0ull;
  }
}

static void LanRegisterWrite(Ethernet& Lan, uintptr_t Register, uint32_t Value) {
  Lan.RegisterAccesses++;
  switch (Register) {
  case 0x0000:
    Lan.DeviceControl = Value;
    // Both bits have to be set in one write to start the power cycle. PowerCycled then stays set
    // when the caller restores the register, so later identifier reads keep giving
    // PhyIdAfterCycle.
    if ((Value & (3u << 16)) == (3u << 16)) {
      Lan.PowerCycled = true;
    }
    break;
  case 0x0018:
    Lan.ExtendedControl = Value & ~(1u << 2);
    break;
  case 0x0020: {
    // The command is recorded before deciding on an answer, so unanswered commands appear in the
    // list too.
    Lan.MdiCommands.push_back(Value);
    bool Answers =
        Lan.MdiAnswers || (Lan.MdiAnswersAfterFallback && (Lan.ExtendedControl & (1u << 11)) != 0);
    // The ready bit is dropped from what the caller wrote and set again only for an answer. An
    // answered identifier read turns 0x08430000 into 0x18430141 with the default PhyId.
    Lan.Mdic = Value & ~kMdiReady;
    if (Answers) {
      Lan.Mdic |= kMdiReady;
      if ((Value & 0xFFFF0000) == kMdiReadPhyId) {
        Lan.Mdic = (Lan.Mdic & 0xFFFF0000) | (Lan.PowerCycled ? Lan.PhyIdAfterCycle : Lan.PhyId);
      }
    }
    break;
  }
  case 0x0F00:
    // Counts only the change of bit 5 from held to free. A caller that was never granted the
    // semaphore can clear the bit without adding a release.
    if ((Lan.Semaphore & 0x20) != 0 && (Value & 0x20) == 0) {
      Lan.SemaphoreReleases++;
    }
    // Without a grant bit 5 never sticks, so a caller that writes it and reads it back sees that
    // it does not own the semaphore.
    Lan.Semaphore = Lan.SemaphoreGrants ? Value : Value & ~0x20u;
    break;
  }
}

static uint64_t PmcRead(Pmc& Mailbox, uintptr_t Address) {
  if (Address == 0xFE000004) {
    uint32_t Status = 0;
    // Each status read uses up one busy reading. With BusyReads at 3, three reads after a command
    // show bit 0 and the fourth does not.
    if (Mailbox.StaysBusy || Mailbox.BusyLeft > 0) {
      Mailbox.BusyLeft--;
      Status |= 1;
    }
    // Compares the number of commands so far: with ErrorOnCommand at 2, the status is clean after
    // the first command and shows bit 1 from the second on.
    if (Mailbox.ErrorOnCommand != 0 &&
        static_cast<int>(Mailbox.Commands.size()) >= Mailbox.ErrorOnCommand) {
      Status |= 2;
    }
    return Status;
  }
  if (Address == 0xFE000090) {
    return Pmc::Reply(Mailbox.Commands.empty() ? 0 : Mailbox.Commands.back());
  }
  return 0;
}

static UINT64 DevicesMmioRead(VOID*, UINTN Address, UINT8 Width) {
  Machine& D = M();
  // The base is taken from the BAR on each access, so changing Bar moves the register window. The
  // mask keeps a 128 KiB alignment: 0x0001FFF0 becomes 0, which turns the window off.
  const uint32_t LanBase = D.Lan.Bar & 0xFFFE0000;
  if (Address >= kLanConfig && Address < kLanConfig + 0x1000) {
    return ConfigRead(Address - kLanConfig, Width, D.Lan);
  }
  if (Address >= kFlashConfig && Address < kFlashConfig + 0x1000) {
    return Address == kFlashConfig          ? D.FlashVendorDevice
           : Address == kFlashConfig + 0x10 ? D.FlashBar
                                            : 0;
  }
  // This register moves with the flash BAR: the default 0xFE010000 puts it at 0xFE010060.
  if (Address == (D.FlashBar & 0xFFFFF000) + 0x60) {
    return D.FlashLanRegion;
  }
  if (Address == 0xFE001E44) {
    return D.LanFunctionDisable;
  }
  if (Address >= 0xFE000000 && Address < 0xFE000100) {
    return PmcRead(D.Mailbox, Address);
  }
  if (LanBase != 0 && Address >= LanBase && Address < LanBase + 0x20000) {
    return LanRegisterRead(D.Lan, Address - LanBase);
  }
  return ~0ull; // nothing decodes here
}

static VOID DevicesMmioWrite(VOID*, UINTN Address, UINT8 Width, UINT64 Value) {
  Machine& D = M();
  const uint32_t LanBase = D.Lan.Bar & 0xFFFE0000;
  if (Address >= kLanConfig && Address < kLanConfig + 0x1000) {
    // Every configuration write is logged in order, including those that change nothing. Only a
    // one-byte write at 0x04 and a two-byte write at 0xCC reach the controller's state.
    D.ConfigWrites.emplace_back(Address - kLanConfig, Value);
    if (Address == kLanConfig + 0x04 && Width == 1) {
      D.Lan.Command = static_cast<uint8_t>(Value);
    } else if (Address == kLanConfig + 0xCC && Width == 2) {
      D.Lan.PmControl = static_cast<uint16_t>(Value);
    }
    return;
  }
  if (Address >= 0xFE000080 && Address < 0xFE000090) {
    // Maps the address to one of four request dwords, for example 0xFE000088 to index 2.
    D.Mailbox.Request[(Address - 0xFE000080) / 4] = static_cast<uint32_t>(Value);
    return;
  }
  // A write here issues the command, whatever its value. It takes request dword 0 as it stands, so
  // the request has to be written first, and it restarts the busy count.
  if (Address == 0xFE000000) {
    D.Mailbox.Commands.push_back(D.Mailbox.Request[0]);
    D.Mailbox.BusyLeft = D.Mailbox.BusyReads;
    return;
  }
  if (LanBase != 0 && Address >= LanBase && Address < LanBase + 0x20000) {
    LanRegisterWrite(D.Lan, Address - LanBase, static_cast<uint32_t>(Value));
  }
}

// Services

static Board& B() {
  return *Board::Current;
}

// Handles are image indexes moved up by 0x1000, so image 0 does not get a null handle.
// FakeHandleProtocol takes the same offset off again.
static EFI_HANDLE HandleOf(size_t Index) {
  return reinterpret_cast<EFI_HANDLE>(0x1000 + Index);
}

static EFI_STATUS EFIAPI FakeLocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* Protocol,
                                                VOID*, UINTN* Count, EFI_HANDLE** Buffer) {
  *Count = 0;
  *Buffer = nullptr;
  if (!fake::SameGuid(*Protocol, EFI_LOADED_IMAGE_PROTOCOL_GUID) || B().Images.empty()) {
    return EFI_NOT_FOUND;
  }
  VOID* Pool = nullptr;
  // The array comes from the fake's own pool, and the caller owns it and has to free it.
  B().BootServices.AllocatePool(EfiBootServicesData, B().Images.size() * sizeof(EFI_HANDLE), &Pool);
  *Buffer = static_cast<EFI_HANDLE*>(Pool);
  for (size_t I = 0; I < B().Images.size(); ++I) {
    (*Buffer)[I] = HandleOf(I);
  }
  *Count = B().Images.size();
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeHandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Protocol,
                                            VOID** Interface) {
  size_t Index = reinterpret_cast<uintptr_t>(Handle) - 0x1000;
  *Interface = nullptr;
  // The index is unsigned, so a handle below 0x1000 wraps to a huge number and this one comparison
  // refuses it as well.
  if (Index >= B().Images.size()) {
    return EFI_INVALID_PARAMETER;
  }
  Image& I = B().Images[Index];
  auto& Storage = B().ImageProtocolStorage;
  if (fake::SameGuid(*Protocol, EFI_LOADED_IMAGE_PROTOCOL_GUID)) {
    // Each call adds a new zero-filled instance. Growing the outer vector moves the inner ones
    // without moving their heap data, so interface pointers handed out earlier stay valid.
    Storage.emplace_back(sizeof(EFI_LOADED_IMAGE_PROTOCOL));
    auto* Loaded = reinterpret_cast<EFI_LOADED_IMAGE_PROTOCOL*>(Storage.back().data());
    Loaded->FilePath = I.FilePath.empty()
                           ? nullptr
                           : reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(I.FilePath.data());
    *Interface = Loaded;
    return EFI_SUCCESS;
  }
  if (fake::SameGuid(*Protocol, EFI_DRIVER_BINDING_PROTOCOL_GUID) && I.HasBinding) {
    Storage.emplace_back(sizeof(EFI_DRIVER_BINDING_PROTOCOL));
    auto* Binding = reinterpret_cast<EFI_DRIVER_BINDING_PROTOCOL*>(Storage.back().data());
    Binding->Version = I.BindingVersion;
    *Interface = Binding;
    return EFI_SUCCESS;
  }
  return EFI_UNSUPPORTED;
}

static EFI_STATUS EFIAPI FakeCheckEvent(EFI_EVENT) {
  B().CheckEventCalls++;
  // Only looks at the queue and takes nothing from it; the key leaves in FakeReadKeyStroke.
  return B().Keys.empty() ? EFI_NOT_READY : EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeReadKeyStroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL*, EFI_INPUT_KEY* Key) {
  if (B().Keys.empty()) {
    return EFI_NOT_READY;
  }
  if (B().ReadKeyFailures > 0) {
    B().ReadKeyFailures--;
    B().Keys.erase(B().Keys.begin()); // the key is lost
    return EFI_DEVICE_ERROR;
  }
  *Key = B().Keys.front();
  B().Keys.erase(B().Keys.begin());
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FakeOutputString(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL*, const CHAR16* Text) {
  B().Console += Text;
  return EFI_SUCCESS;
}

static VOID EFIAPI FakeResetSystem(EFI_RESET_TYPE Type, EFI_STATUS, UINTN, const VOID*) {
  B().Resets.push_back(Type);
  B().Keys.clear(); // the machine is off: the prompt must not read on
}

// Pages below 4 GiB, as AllocateMaxAddress at 0xFFFFFFFF asks.
static EFI_STATUS EFIAPI FakeAllocatePages(EFI_ALLOCATE_TYPE Type, EFI_MEMORY_TYPE MemoryType,
                                           UINTN Count, EFI_PHYSICAL_ADDRESS* Memory) {
  if (Type != AllocateMaxAddress || B().FailAllocationsAfter == 0) {
    return EFI_OUT_OF_RESOURCES;
  }
  void* Pages = mmap(nullptr, Count * 4096, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
  // Compares the last byte of the block with the caller's limit, so a block ending exactly at
  // 0xFFFFFFFF still fits.
  if (Pages == MAP_FAILED || reinterpret_cast<uintptr_t>(Pages) + Count * 4096 - 1 > *Memory) {
    return EFI_OUT_OF_RESOURCES;
  }
  std::memset(Pages, 0xA5, Count * 4096); // pages are not zeroed
  *Memory = reinterpret_cast<uintptr_t>(Pages);
  B().Pages.emplace_back(*Memory, MemoryType);
  return EFI_SUCCESS;
}

Board::Board() {
  Current = this;
  // The table has to be saved before the lines below replace its entries: the I/O hook passes
  // other ports on to the saved one, and the destructor puts it back.
  Original = Hardware.Table;
  Hardware.Table.MmioRead = DevicesMmioRead;
  Hardware.Table.MmioWrite = DevicesMmioWrite;
  Hardware.Table.IoRead = [](VOID* Context, UINT16 Port, UINT8 Width) -> UINT64 {
    if (Port == 0x1830 && Width == 4) {
      return M().PmControlPort;
    }
    // The hook is a plain function pointer, so the lambda cannot capture the board and goes
    // through Current instead.
    return Board::Current->Original.IoRead(Context, Port, Width);
  };
  BootServices.LocateHandleBuffer = FakeLocateHandleBuffer;
  BootServices.HandleProtocol = FakeHandleProtocol;
  BootServices.CheckEvent = FakeCheckEvent;
  BootServices.AllocatePages = FakeAllocatePages;
  RuntimeServices.ResetSystem = FakeResetSystem;
  // The console protocols are filled in here but stay out of the system table until WithConsoles,
  // so a board starts as a system table without them.
  ConIn.ReadKeyStroke = FakeReadKeyStroke;
  ConIn.WaitForKey = reinterpret_cast<EFI_EVENT>(0x5EED);
  ConOut.OutputString = FakeOutputString;
}

Board::~Board() {
  for (auto& [Address, Type] : Pages) {
    munmap(reinterpret_cast<void*>(Address), 4096);
  }
  Hardware.Table = Original;
  Current = nullptr;
}

void Board::WithConsoles() {
  SystemTable.ConIn = &ConIn;
  SystemTable.ConOut = &ConOut;
}

std::vector<uint8_t> DevicePath(const std::vector<std::vector<uint8_t>>& Nodes) {
  std::vector<uint8_t> Path;
  for (const auto& Node : Nodes) {
    Path.insert(Path.end(), Node.begin(), Node.end());
  }
  // The end node: type 0x7F, subtype 0xFF and a length of 4. An empty node list yields just these
  // four bytes.
  Path.insert(Path.end(), {0x7F, 0xFF, 0x04, 0x00});
  return Path;
}

std::vector<uint8_t> FirmwareFileNode(const EFI_GUID& File) {
  // Type 4 is a media node and subtype 6 a firmware file. The length covers the 4 header bytes and
  // the 16-byte GUID, hence 20.
  std::vector<uint8_t> Node = {0x04, 0x06, 20, 0};
  const uint8_t* Bytes = reinterpret_cast<const uint8_t*>(&File);
  Node.insert(Node.end(), Bytes, Bytes + sizeof(File));
  return Node;
}

} // namespace devices
