// The Ethernet controller's register block and PHY. Registers are 32 bits; narrower or unaligned
// accesses reach the register that holds them.
#include "platform/machine/ethernet.h"

namespace emu {
namespace {

// Models the controller as a few 32-bit registers with side effects, while other offsets just
// store what is written. Writes to device control, extended control and the semaphore update state
// that MdiCommand and later reads depend on, such as the fallback bit and whether a power cycle
// has happened. The PhyMode setting decides whether an MDI command completes and which identifier
// it returns. Observe combines the counters gathered on the way with the final register bits.
constexpr uint64_t kDeviceControl = 0x0000;
constexpr uint64_t kExtendedControl = 0x0018;
constexpr uint64_t kMdiControl = 0x0020;
constexpr uint64_t kSemaphore = 0x0F00;

constexpr uint32_t kPowerCycle1 = 1u << 16;
constexpr uint32_t kPowerCycle2 = 1u << 17;
constexpr uint32_t kPowerCycleDone = 1u << 2;
constexpr uint32_t kFallback = 1u << 11;
constexpr uint32_t kMdiReady = 1u << 28;
constexpr uint32_t kSoftwareOwned = 1u << 5;

constexpr uint32_t kOpWrite = 1;
constexpr uint32_t kOpRead = 2;
constexpr uint32_t kIdentifierRegister = 3;

} // namespace

uint64_t EthernetRegisters::Read(uint64_t Offset, uint8_t Width) {
  uint64_t Register = Offset & ~uint64_t{3};
  uint32_t Value = 0;
  switch (Register) {
  case kDeviceControl:
    Value = mDeviceControl;
    break;
  case kExtendedControl:
    Value = mExtendedControl;
    break;
  case kMdiControl:
    Value = mMdiControl;
    break;
  case kSemaphore:
    Value = mSemaphore;
    break;
  default: {
    // find, unlike operator[], leaves the map unchanged when a register that was never written is
    // read as 0.
    auto Found = mOther.find(Register);
    Value = Found == mOther.end() ? 0 : Found->second;
  }
  }
  // With 0x11223344 stored, one byte at offset 1 reads 0x33; bytes past the end of the register
  // read as 0.
  return (Value >> (8 * (Offset & 3))) & AllOnes(Width);
}

void EthernetRegisters::Write(uint64_t Offset, uint8_t Width, uint64_t Value) {
  uint64_t Register = Offset & ~uint64_t{3};
  if ((Offset & 3) != 0 || Width != 4) {
    // Partial writes merge into the register as stored.
    uint32_t Old = static_cast<uint32_t>(Read(Register, 4));
    uint32_t Shift = 8 * static_cast<uint32_t>(Offset & 3);
    uint64_t Mask = AllOnes(Width) << Shift;
    // A one-byte write at offset 0x19 has shift 8 and mask 0xFF00, so the other three bytes of
    // register 0x18 keep their value.
    Value = (Old & ~Mask) | ((Value << Shift) & Mask);
  }
  auto Word = static_cast<uint32_t>(Value);
  switch (Register) {
  case kDeviceControl:
    mDeviceControl = Word;
    // Both request bits together start a cycle, which finishes at once. The done bit keeps
    // repeated writes from counting again until both request bits have been cleared.
    if ((Word & (kPowerCycle1 | kPowerCycle2)) == (kPowerCycle1 | kPowerCycle2) &&
        (mExtendedControl & kPowerCycleDone) == 0) {
      mSeen.PowerCycles++;
      mPoweredCycled = true;
      mExtendedControl |= kPowerCycleDone;
    }
    if ((Word & (kPowerCycle1 | kPowerCycle2)) == 0) {
      mExtendedControl &= ~kPowerCycleDone;
    }
    break;
  case kExtendedControl:
    // Software cannot change the done bit; it keeps the value that device control gave it.
    mExtendedControl = (Word & ~kPowerCycleDone) | (mExtendedControl & kPowerCycleDone);
    mSeen.FallbackSet = mSeen.FallbackSet || (Word & kFallback) != 0;
    break;
  case kMdiControl:
    MdiCommand(Word);
    break;
  case kSemaphore:
    mSemaphore = Word;
    if (mSettings.Mode == PhyMode::SemaphoreNeverGranted) {
      // The ownership bit is dropped, so a driver reading back its request finds it refused; in
      // other modes the request stays as written.
      mSemaphore &= ~kSoftwareOwned;
    }
    break;
  default:
    mOther[Register] = Word;
  }
}

void EthernetRegisters::MdiCommand(uint32_t Command) {
  const uint32_t Op = (Command >> 26) & 3;
  const uint32_t PhyRegister = (Command >> 16) & 0x1F;
  // Ready stays clear until the command completes. Command 0x08030000 decodes to opcode 2 and PHY
  // register 3; with identifier 0x0141 it ends as 0x18030141.
  mMdiControl = Command & ~kMdiReady;
  bool Answers = mSettings.Mode != PhyMode::NeverAnswers &&
                 mSettings.Mode != PhyMode::SemaphoreNeverGranted &&
                 (mSettings.Mode != PhyMode::AfterFallback || (mExtendedControl & kFallback) != 0);
  if (!Answers) {
    return;
  }
  if (Op == kOpRead && PhyRegister == kIdentifierRegister) {
    mSeen.IdentifierReads++;
    bool Zero = mSettings.Mode == PhyMode::AlwaysZero ||
                (mSettings.Mode == PhyMode::ZeroUntilPowerCycle && !mPoweredCycled);
    mMdiControl = (mMdiControl & ~0xFFFFu) | (Zero ? 0 : mSettings.PhyId);
  } else if (Op != kOpWrite && Op != kOpRead) {
    return; // a reserved opcode never completes
  }
  mMdiControl |= kMdiReady;
}

EthernetObservations EthernetRegisters::Observe() const {
  // The copy lets the end-of-boot flags be derived without altering the running record.
  // PowerControl and Command are not filled in by this class.
  EthernetObservations Seen = mSeen;
  Seen.SemaphoreHeld = (mSemaphore & kSoftwareOwned) != 0;
  Seen.PowerCycleBitsSet = (mDeviceControl & (kPowerCycle1 | kPowerCycle2)) != 0;
  return Seen;
}

EthernetFunction::EthernetFunction(const EthernetSettings& Settings) {
  Set32(0x00, Settings.VendorDevice);
  Set8(0x0A, 0x00); // Ethernet
  Set8(0x0B, 0x02); // network controller
  // Memory decoding and bus mastering start enabled.
  Set16(0x04, 0x0006);
  Set32(0x10, Settings.MemoryBase);
  Set16(0xCC, 0x0003); // D3hot until the driver wakes it
}

} // namespace emu
