// The platform's ACPI table protocol: what it refuses, and the root table and RSDP it keeps right
// through installs and removals, with XSDT or RSDT.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/acpi/acpi_table_protocol.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A description table: signature, Length, then zeros; the checksum byte left wrong on purpose.
Bytes Table(const char* Signature, uint32_t Length) {
  Bytes T(Length, 0);
  std::memcpy(T.data(), Signature, 4);
  std::memcpy(T.data() + 4, &Length, 4);
  // Byte 9 is the checksum field of the ACPI header. A 40-byte "SSDT" then sums to 0x13E + 0x28 +
  // 0x5A = 0x1C0, or 0xC0 in a byte, so a sum of 0 on the installed copy shows that the protocol
  // rewrote the field.
  T[9] = 0x5A;
  return T;
}

// Adds the bytes modulo 256. ACPI calls a table or RSDP valid when this comes to 0, checksum byte
// included.
uint8_t Sum(const void* Data, size_t Length) {
  uint8_t Total = 0;
  for (size_t I = 0; I < Length; I++) {
    Total = static_cast<uint8_t>(Total + static_cast<const uint8_t*>(Data)[I]);
  }
  return Total;
}

uint32_t LengthOf(const void* Table) {
  uint32_t Length = 0;
  std::memcpy(&Length, static_cast<const uint8_t*>(Table) + 4, 4);
  return Length;
}

// Each case spoils one argument and keeps the others good, so a refusal can only come from that
// one: no table, no place for the key, a size below the 36-byte header, a header Length that
// differs from the caller's size.
TEST(AcpiTableProtocol, RefusesTablesWhoseSizeOrPointersAreWrong) {
  emu::AcpiTableProtocol Acpi({}, 2);
  EFI_ACPI_TABLE_PROTOCOL* P = Acpi.Interface();
  Bytes Good = Table("SSDT", 40);
  Bytes Mismatch = Table("SSDT", 40);
  Mismatch[4] = 44; // header says 44, caller says 40
  UINTN Key = 0;
  const struct {
    const void* Data;
    UINTN Size;
    UINTN* KeyOut;
  } Cases[] = {{nullptr, 40, &Key},
               {Good.data(), 40, nullptr},
               {Good.data(), 35, &Key},
               {Mismatch.data(), 40, &Key}};
  for (const auto& Case : Cases) {
    EXPECT_EQ(P->InstallAcpiTable(P, Case.Data, Case.Size, Case.KeyOut), EFI_INVALID_PARAMETER);
  }
  EXPECT_TRUE(Acpi.Tables().empty());
  // No install succeeded, so no key has been handed out and 1 must be unknown too.
  EXPECT_EQ(P->UninstallAcpiTable(P, 1), EFI_NOT_FOUND);
}

TEST(AcpiTableProtocol, RootAndRsdpStayRightThroughInstallAndUninstall) {
  const struct {
    uint8_t Revision;
    const char* Root;
    size_t EntrySize;
    size_t RsdpSize;
  } Cases[] = {{2, "XSDT", 8, 36}, {0, "RSDT", 4, 20}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Root);
    emu::AcpiTableProtocol Acpi({}, Case.Revision);
    EFI_ACPI_TABLE_PROTOCOL* P = Acpi.Interface();
    Bytes First = Table("SSDT", 40);
    Bytes Second = Table("PTDT", 64);
    UINTN FirstKey = 0;
    UINTN SecondKey = 0;
    ASSERT_EQ(P->InstallAcpiTable(P, First.data(), First.size(), &FirstKey), EFI_SUCCESS);
    ASSERT_EQ(P->InstallAcpiTable(P, Second.data(), Second.size(), &SecondKey), EFI_SUCCESS);
    EXPECT_NE(FirstKey, SecondKey);
    // The older table goes, so the survivor has to move up into the first entry, which is where
    // the check at offset 36 of the root looks for it.
    ASSERT_EQ(P->UninstallAcpiTable(P, FirstKey), EFI_SUCCESS);
    EXPECT_EQ(P->UninstallAcpiTable(P, FirstKey), EFI_NOT_FOUND);

    const auto* Rsdp = static_cast<const uint8_t*>(Acpi.Rsdp());
    EXPECT_EQ(std::memcmp(Rsdp, "RSD PTR ", 8), 0);
    // The first 20 bytes carry a checksum of their own at either revision; the 36-byte form adds a
    // second one over the whole structure.
    EXPECT_EQ(Sum(Rsdp, 20), 0);
    EXPECT_EQ(Sum(Rsdp, Case.RsdpSize), 0);
    uint32_t Rsdt = 0;
    uint64_t Xsdt = 0;
    std::memcpy(&Rsdt, Rsdp + 16, 4);
    if (Case.Revision >= 2) {
      std::memcpy(&Xsdt, Rsdp + 24, 8);
      EXPECT_EQ(Rsdt, 0u);
    }
    const auto* Root =
        reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Case.Revision >= 2 ? Xsdt : Rsdt));
    ASSERT_NE(Root, nullptr);
    EXPECT_EQ(std::memcmp(Root, Case.Root, 4), 0);
    ASSERT_EQ(LengthOf(Root), 36 + Case.EntrySize); // only the second table is left
    EXPECT_EQ(Sum(Root, LengthOf(Root)), 0);
    // Starts as zero because an RSDT entry fills only the low four bytes.
    uint64_t Entry = 0;
    std::memcpy(&Entry, Root + 36, Case.EntrySize);
    const auto* Installed = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(Entry));
    ASSERT_NE(Installed, nullptr);
    EXPECT_NE(Installed, Second.data()); // a copy
    EXPECT_EQ(std::memcmp(Installed, "PTDT", 4), 0);
    EXPECT_EQ(Sum(Installed, 64), 0); // the protocol sets the checksum
  }
}

TEST(AcpiTableProtocol, AFullRootRefusesTheNextTable) {
  emu::AcpiTableProtocol Acpi({}, 2);
  EFI_ACPI_TABLE_PROTOCOL* P = Acpi.Interface();
  Bytes T = Table("SSDT", 36);
  UINTN Key = 0;
  // The same table goes in each time, so duplicates count as separate entries and the limit is on
  // entries, not on distinct tables.
  for (size_t I = 0; I < emu::kAcpiRootEntries; I++) {
    ASSERT_EQ(P->InstallAcpiTable(P, T.data(), T.size(), &Key), EFI_SUCCESS);
  }
  EXPECT_EQ(P->InstallAcpiTable(P, T.data(), T.size(), &Key), EFI_OUT_OF_RESOURCES);
}

} // namespace
