// Variables: the attribute rules, sizes and capacity, the hardware-error-record store, the walk
// of names, and what survives into the next boot.
#include "tests/platform/firmware_fixture.h"

namespace emu::test {
namespace {

// Ored together these four flags make 0xF, the full set that a hardware error record must carry.
constexpr uint32_t NV = EFI_VARIABLE_NON_VOLATILE;
constexpr uint32_t BS = EFI_VARIABLE_BOOTSERVICE_ACCESS;
constexpr uint32_t RT = EFI_VARIABLE_RUNTIME_ACCESS;
constexpr uint32_t HR = EFI_VARIABLE_HARDWARE_ERROR_RECORD;
constexpr EFI_GUID kVendor = {
    0x5A1E0F42, 0x7C3B, 0x4D19, {0x8E, 0x26, 0x1B, 0x94, 0x03, 0x6F, 0xD2, 0x7A}};
// Also serves as a second vendor, to show that the same name under another GUID is a different
// variable.
constexpr EFI_GUID kHwErrVendor = {
    0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};

// Shrinks the volatile store to a capacity of 4096 bytes and 1024 bytes per variable, so a few
// writes fill it. The other stores keep their default limits. Options is static because it runs
// before the base class is constructed.
class VariablesTest : public FirmwareTest {
protected:
  VariablesTest() : FirmwareTest(Options()) {}
  static FirmwareOptions Options() {
    FirmwareOptions Options;
    Options.VolatileLimits = {4096, 1024};
    return Options;
  }
  // Writes Size bytes of 0x5A, or passes null data when Size is 0, which deletes. Size must stay
  // within the 64 KiB of the shared buffer, since SetVariable is handed a bare pointer into it.
  EFI_STATUS Set(const char16_t* Name, uint32_t Attributes, UINTN Size,
                 const EFI_GUID& Guid = kVendor) {
    static const std::vector<uint8_t> Bytes(64 * 1024, 0x5A);
    return Rt()->SetVariable(Name, &Guid, Attributes, Size, Size == 0 ? nullptr : Bytes.data());
  }
};

TEST_F(VariablesTest, AttributeRules) {
  ASSERT_EQ(Set(u"Existing", NV | BS, 4), EFI_SUCCESS);
  // The rows run in order against one store and lean on each other: the first delete needs the
  // variable written above, the second needs it gone, and the last row removes what the row before
  // it wrote.
  const struct {
    const char16_t* Name;
    uint32_t Attributes;
    UINTN Size;
    EFI_STATUS Expected;
  } Cases[] = {
      {u"Existing", NV | BS | RT, 4, EFI_INVALID_PARAMETER}, // other attributes
      {u"Existing", BS, 4, EFI_INVALID_PARAMETER},
      {u"Existing", NV | BS, 0x0, EFI_SUCCESS},       // size 0 deletes
      {u"Existing", NV | BS, 0x0, EFI_NOT_FOUND},     // nothing left to delete
      {u"RuntimeOnly", RT, 4, EFI_INVALID_PARAMETER}, // runtime without boot access
      {u"", BS, 4, EFI_INVALID_PARAMETER},
      {u"Auth", NV | BS | EFI_VARIABLE_AUTHENTICATED_WRITE_ACCESS, 4, EFI_UNSUPPORTED},
      {u"TimeAuth", NV | BS | EFI_VARIABLE_TIME_BASED_AUTHENTICATED_WRITE_ACCESS, 4,
       EFI_UNSUPPORTED},
      {u"Unknown", BS | 0x1000, 4, EFI_INVALID_PARAMETER},
      {u"HwErrRec0001", NV | BS | RT | HR, 4, EFI_SUCCESS},
      {u"HwErrRec0002", NV | BS | HR, 4, EFI_INVALID_PARAMETER}, // HR needs NV, BS and RT
      {u"HwErrRec12", NV | BS | RT | HR, 4, EFI_INVALID_PARAMETER},
      {u"HwErrRecZZZZ", NV | BS | RT | HR, 4, EFI_INVALID_PARAMETER},
      {u"ErrRec0001", NV | BS | RT | HR, 4, EFI_INVALID_PARAMETER},
      {u"Volatile", BS, 4, EFI_SUCCESS},
      {u"Volatile", 0, 0, EFI_SUCCESS}, // attributes 0 delete
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(Set(Case.Name, Case.Attributes, Case.Size), Case.Expected)
        << "case " << (&Case - Cases);
  }
  // Only calls that succeed are recorded. The writes are Existing, HwErrRec0001 and Volatile; the
  // deletions are Existing and Volatile.
  const auto Written = Fw.Log().Of(TraceKind::VariableWritten);
  const auto Deleted = Fw.Log().Of(TraceKind::VariableDeleted);
  EXPECT_EQ(Written.size(), 3u);
  ASSERT_EQ(Deleted.size(), 2u);
  EXPECT_EQ(Deleted[0].Name, u"Existing");
  EXPECT_EQ(Deleted[0].Attributes, NV | BS);
}

TEST_F(VariablesTest, GetReportsTheSizeItNeeds) {
  ASSERT_EQ(Set(u"Data", BS, 10), EFI_SUCCESS);
  UINTN Size = 0;
  uint32_t Attributes = 0;
  // A size of 0 with no buffer asks for the length. The call fails but sets Size to 10, and the
  // next call passes that value back as the buffer's size.
  EXPECT_EQ(Rt()->GetVariable(u"Data", &kVendor, &Attributes, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, 10u);
  uint8_t Buffer[10] = {};
  EXPECT_EQ(Rt()->GetVariable(u"Data", &kVendor, &Attributes, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Attributes, BS);
  EXPECT_EQ(Buffer[9], 0x5A);
  // Lookup needs both name and vendor to match, so the right name under the wrong GUID is not
  // found.
  EXPECT_EQ(Rt()->GetVariable(u"Data", &kHwErrVendor, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Rt()->GetVariable(u"Data", &kVendor, nullptr, nullptr, Buffer), EFI_INVALID_PARAMETER);
}

// Each store has its own limits: the maximum size of one variable (name and data) and capacity.
TEST_F(VariablesTest, SizeLimitsAndCapacity) {
  // The name counts with its terminator: 4 characters, 8 bytes. Big therefore takes 1016 + 8 =
  // 1024 bytes, exactly the maximum, while Big2 needs 10 + 1024 = 1034 and is refused.
  const UINTN NameBytes = sizeof(u"Big");
  EXPECT_EQ(Set(u"Big", BS, 1024 - NameBytes), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Big2", BS, 1024), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Set(u"Fill1", BS, 1000), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Fill2", BS, 1000), EFI_SUCCESS);
  // The header charged to each variable decides this. Names and data so far total 1024 + 1012 +
  // 1012 = 3048, which would leave 1048, room for another 1012. With 32 bytes more for each of the
  // three, only 952 are left.
  EXPECT_EQ(Set(u"Fill3", BS, 1000), EFI_OUT_OF_RESOURCES);
  UINT64 Maximum = 0;
  UINT64 Remaining = 0;
  UINT64 MaxSize = 0;
  ASSERT_EQ(Rt()->QueryVariableInfo(BS, &Maximum, &Remaining, &MaxSize), EFI_SUCCESS);
  EXPECT_EQ(Maximum, 4096u);
  EXPECT_EQ(MaxSize, 1024u);
  EXPECT_LT(Remaining, 1000u + kVariableHeaderSize);
  // The HR combination is answered from the hardware error store, whose capacity is separate from
  // that of ordinary non-volatile variables.
  ASSERT_EQ(Rt()->QueryVariableInfo(NV | BS | RT | HR, &Maximum, &Remaining, &MaxSize),
            EFI_SUCCESS);
  EXPECT_EQ(Maximum, Fw.NonVolatileVariables().HardwareErrors.Limits().Capacity);
  // A query must name a valid combination too: HR without NV and RT is refused, and so are
  // attributes of 0.
  EXPECT_EQ(Rt()->QueryVariableInfo(HR | BS, &Maximum, &Remaining, &MaxSize),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt()->QueryVariableInfo(0, &Maximum, &Remaining, &MaxSize), EFI_INVALID_PARAMETER);
}

TEST_F(VariablesTest, NextNameWalksEveryVariableOnce) {
  Set(u"A", NV | BS, 1);
  Set(u"HwErrRec0000", NV | BS | RT | HR, 1, kHwErrVendor);
  Set(u"B", BS, 1);
  std::vector<std::u16string> Names;
  // An empty name starts the walk. After that Name and Guid together are the cursor, so each
  // answer must go back unchanged.
  CHAR16 Name[64] = {0};
  EFI_GUID Guid{};
  for (;;) {
    // Size is both input and output, so it is set to the full buffer again before each call.
    UINTN Size = sizeof(Name);
    const EFI_STATUS Status = Rt()->GetNextVariableName(&Size, Name, &Guid);
    if (Status == EFI_NOT_FOUND) {
      break;
    }
    ASSERT_EQ(Status, EFI_SUCCESS);
    Names.emplace_back(Name);
  }
  EXPECT_EQ(Names, (std::vector<std::u16string>{u"A", u"HwErrRec0000", u"B"}));
  // Two bytes hold only the terminator. The call reports the 4 bytes that a one-letter name needs.
  UINTN Small = 2;
  CHAR16 Empty[1] = {0};
  EXPECT_EQ(Rt()->GetNextVariableName(&Small, Empty, &Guid), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Small, sizeof(u"A"));
  CHAR16 Unknown[] = u"Nope";
  UINTN Size = sizeof(Unknown);
  // A name that does not exist cannot be a cursor. It gets its own error because EFI_NOT_FOUND
  // means the walk is over.
  EXPECT_EQ(Rt()->GetNextVariableName(&Size, Unknown, &Guid), EFI_INVALID_PARAMETER);
}

// Non-volatile variables reach the next boot through the store; volatile ones do not.
// The hardware-error-record store with the limits a board sets: QueryVariableInfo(0xF) answers
// with them, a record over the maximum size is refused, one past the capacity does not fit; a
// firmware without the store refuses the HR attribute and leaves every other variable alone.
TEST(VariableStoreTest, TheHardwareErrorRecordStoreKeepsTheBoardsLimitsOrIsAbsent) {
  VariableStore Store;
  // Capacity 600, at most 300 for one variable. The firmware works on this store through a
  // pointer, so the store is declared first and outlives it.
  Store.HardwareErrors.SetLimits({600, 300});
  FirmwareOptions Options;
  Options.Variables = &Store;
  Firmware Boot(Options);
  EFI_RUNTIME_SERVICES* Rt = Boot.RuntimeServices();
  UINT64 Maximum = 0, Remaining = 0, MaxSize = 0;
  ASSERT_EQ(Rt->QueryVariableInfo(NV | BS | RT | HR, &Maximum, &Remaining, &MaxSize), EFI_SUCCESS);
  EXPECT_EQ(Maximum, 600u);
  EXPECT_EQ(Remaining, 600u);
  EXPECT_EQ(MaxSize, 300u);
  const std::vector<uint8_t> Record(300, 0x43);
  // 13 characters with the terminator, 26 bytes. Data of 275 bytes makes 301, one too many; 274
  // makes exactly 300.
  const UINTN NameBytes = sizeof(u"HwErrRec0000");
  EXPECT_EQ(Rt->SetVariable(u"HwErrRec0000", &kHwErrVendor, NV | BS | RT | HR, 300 - NameBytes + 1,
                            Record.data()),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->SetVariable(u"HwErrRec0000", &kHwErrVendor, NV | BS | RT | HR, 300 - NameBytes,
                            Record.data()),
            EFI_SUCCESS);
  // The first record used 300 + 32 bytes, leaving 268, and this one needs 332.
  EXPECT_EQ(Rt->SetVariable(u"HwErrRec0001", &kHwErrVendor, NV | BS | RT | HR, 300 - NameBytes,
                            Record.data()),
            EFI_OUT_OF_RESOURCES); // each record also takes a 32-byte header of the store
  ASSERT_EQ(Rt->QueryVariableInfo(NV | BS | RT | HR, &Maximum, &Remaining, &MaxSize), EFI_SUCCESS);
  // Still 268: the refused writes took no space.
  EXPECT_EQ(Remaining, 600u - 300 - kVariableHeaderSize);

  // Switched off while the firmware is running, and the next calls already obey it. Writing a
  // record is now an invalid parameter, but querying the store is unsupported.
  Store.HardwareErrorRecords = false;
  EXPECT_EQ(Rt->SetVariable(u"HwErrRec0002", &kHwErrVendor, NV | BS | RT | HR, 4, Record.data()),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Rt->QueryVariableInfo(NV | BS | RT | HR, &Maximum, &Remaining, &MaxSize),
            EFI_UNSUPPORTED);
  EXPECT_EQ(Rt->QueryVariableInfo(NV | BS | RT, &Maximum, &Remaining, &MaxSize), EFI_SUCCESS);
  EXPECT_EQ(Rt->SetVariable(u"Health", &kVendor, NV | BS | RT, 4, Record.data()), EFI_SUCCESS);
}

TEST(VariableStoreTest, NonVolatileOutlivesTheBoot) {
  VariableStore Store;
  const uint8_t Byte = 7;
  {
    // The inner scope destroys the first firmware before the next is built, since two cannot exist
    // together. Only Store, declared outside, carries anything across.
    FirmwareOptions Options;
    Options.Variables = &Store;
    Firmware Boot(Options);
    ASSERT_EQ(Boot.SetVariable(u"Kept", kVendor, NV | BS, {&Byte, 1}), EFI_SUCCESS);
    ASSERT_EQ(Boot.SetVariable(u"Lost", kVendor, BS, {&Byte, 1}), EFI_SUCCESS);
  }
  FirmwareOptions Options;
  Options.Variables = &Store;
  Firmware Next(Options);
  EXPECT_NE(Next.FindVariable(u"Kept", kVendor), nullptr);
  EXPECT_EQ(Next.FindVariable(u"Lost", kVendor), nullptr);
}

// After ExitBootServices only runtime variables are seen, and only non-volatile runtime ones
// written.
TEST_F(VariablesTest, RuntimeRulesAfterExitBootServices) {
  // Both variables are written before the exit, because Boot lacks runtime access and could not be
  // created afterwards.
  Set(u"Boot", NV | BS, 1);
  Set(u"Run", NV | BS | RT, 1);
  ASSERT_EQ(Fw.ExitBootServices(), EFI_SUCCESS);
  UINTN Size = 8;
  uint8_t Buffer[8];
  EXPECT_EQ(Rt()->GetVariable(u"Boot", &kVendor, nullptr, &Size, Buffer), EFI_NOT_FOUND);
  EXPECT_EQ(Rt()->GetVariable(u"Run", &kVendor, nullptr, &Size, Buffer), EFI_SUCCESS);
  EXPECT_EQ(Set(u"Run", NV | BS | RT, 2), EFI_SUCCESS);
  // The attributes include boot access as RT requires, so the missing NV is what gets this write
  // refused.
  EXPECT_EQ(Set(u"VolatileRun", BS | RT, 2), EFI_INVALID_PARAMETER);
}

} // namespace
} // namespace emu::test
