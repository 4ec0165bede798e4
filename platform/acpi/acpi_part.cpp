// The board's ACPI: the table protocol, the RSDP in the configuration table and, when the boot
// sets it, an FPDT with its basic boot performance table. Collects every table at the end.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/acpi/acpi_part.h"
#include "platform/acpi/acpi_settings.h"
#include "platform/acpi/acpi_table_protocol.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/firmware_environment.h"

namespace emu::board {
namespace {

// Brings the board's ACPI to a boot and snapshots it afterwards. MakeAcpiPart yields a part only
// when the boot has AcpiSettings; Attach then creates the table protocol, puts the optional FPDT
// and the scenario's tables in through it, and only after that publishes the protocol and the
// RSDP. The tables stay in the protocol's memory, where drivers can patch them, so Collect copies
// their bytes out once the boot is over.
constexpr uint32_t kFbptSignature = AcpiSignature('F', 'B', 'P', 'T');

// A table as it stands; a Length that a driver overwrote is read no further than the ACPI area.
AcpiTableSnapshot SnapshotOf(const EFI_ACPI_DESCRIPTION_HEADER* Table, size_t Room) {
  AcpiTableSnapshot Snapshot;
  const auto* Bytes = reinterpret_cast<const uint8_t*>(Table);
  // With a Length of 0x10000 but only 0x400 bytes of Room, 0x400 bytes are kept.
  const size_t Length = std::min<size_t>(Table->Length, Room);
  Snapshot.Signature.assign(reinterpret_cast<const char*>(Bytes), 4);
  Snapshot.Bytes.assign(Bytes, Bytes + Length);
  // A table cut short by Room counts as wrong without being summed.
  Snapshot.ChecksumRight = Length == Table->Length && AcpiByteSum(Bytes, Length) == 0;
  return Snapshot;
}

// The protocol it owns holds the tables' memory and must live until Collect has run; before Attach
// there is none, and Collect then leaves the result untouched.
class AcpiPart final : public BoardPart {
public:
  explicit AcpiPart(const AcpiSettings& Settings) : mSettings(Settings) {}

  void Attach(Firmware& Core) override {
    mProtocol = std::make_unique<AcpiTableProtocol>(EnvironmentOf(Core), mSettings.RsdpRevision);
    if (mSettings.OsLoaderStartImageStartNs) {
      InstallFpdt(*mSettings.OsLoaderStartImageStartNs);
    }
    for (const std::vector<uint8_t>& Table : mSettings.Tables) {
      UINTN Key = 0;
      mProtocol->Install(Table.data(), Table.size(), &Key); // the scenario checked its Length
    }
    InstallOnNewHandle(Core, EFI_ACPI_TABLE_PROTOCOL_GUID, mProtocol->Interface());
    // An RSDP with an XSDT is registered under both GUIDs, so a lookup by the ACPI 1.0 GUID finds
    // it too; one with an RSDT goes under the 1.0 GUID alone.
    if (mProtocol->UsesXsdt()) {
      Core.InstallConfigurationTable(EFI_ACPI_20_TABLE_GUID, mProtocol->Rsdp());
    }
    Core.InstallConfigurationTable(ACPI_TABLE_GUID, mProtocol->Rsdp());
  }

  void Collect(BootResult& Result) const override {
    if (!mProtocol) {
      return;
    }
    AcpiObservation& Seen = Result.Parts.Get<AcpiObservation>();
    const auto* Rsdp =
        static_cast<const EFI_ACPI_ROOT_SYSTEM_DESCRIPTION_POINTER*>(mProtocol->Rsdp());
    // An ACPI 1.0 RSDP ends after 20 bytes; the extended fields exist only from revision 2 on.
    const size_t RsdpSize = Rsdp->Revision >= 2 ? sizeof(*Rsdp) : 20;
    const auto* RsdpBytes = reinterpret_cast<const uint8_t*>(Rsdp);
    Seen.Rsdp.assign(RsdpBytes, RsdpBytes + RsdpSize);
    Seen.Root = SnapshotOf(mProtocol->Root(), mProtocol->RoomAt(mProtocol->Root()));
    for (const EFI_ACPI_DESCRIPTION_HEADER* Table : mProtocol->Tables()) {
      Seen.Tables.push_back(SnapshotOf(Table, mProtocol->RoomAt(Table)));
    }
    Seen.Installs = mProtocol->Installs();
    Seen.Uninstalls = mProtocol->Uninstalls();
  }

private:
  // The FPDT and its boot table: the reset-end and loader times as the board's firmware measured.
  void InstallFpdt(uint64_t StartImageNs) {
    auto* Fbpt = static_cast<EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE*>(
        mProtocol->Reserve(sizeof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE)));
    *Fbpt = {};
    Fbpt->Signature = kFbptSignature;
    Fbpt->Length = sizeof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE);
    Fbpt->RecordType = 2; // firmware basic boot performance data record
    // RecordLength counts from the record's own header, so the 8 bytes of Signature and Length
    // before it are left out.
    Fbpt->RecordLength = sizeof(EFI_ACPI_BASIC_BOOT_PERFORMANCE_TABLE) - 8;
    Fbpt->RecordRevision = 2;
    // The settings give a single time, so both loader fields take it; the times not set here stay
    // zero.
    Fbpt->OsLoaderLoadImageStart = StartImageNs;
    Fbpt->OsLoaderStartImageStart = StartImageNs;

    struct {
      EFI_ACPI_DESCRIPTION_HEADER Header;
      EFI_ACPI_FPDT_BOOT_PERFORMANCE_TABLE_POINTER_RECORD Pointer;
    } __attribute__((packed)) Fpdt = {};
    // 36 bytes of header and 16 of pointer record; padding between them would break the table's
    // layout.
    static_assert(sizeof(Fpdt) == 52);
    Fpdt.Header.Signature = EFI_ACPI_FPDT_SIGNATURE;
    Fpdt.Header.Length = sizeof(Fpdt);
    Fpdt.Header.Revision = 1;
    std::memcpy(Fpdt.Header.OemId, mProtocol->Root()->OemId, sizeof(Fpdt.Header.OemId));
    Fpdt.Header.OemTableId = mProtocol->Root()->OemTableId;
    Fpdt.Header.OemRevision = 1;
    Fpdt.Header.CreatorId = mProtocol->Root()->CreatorId;
    Fpdt.Header.CreatorRevision = 1;
    Fpdt.Pointer.Type = 0;
    Fpdt.Pointer.Length = sizeof(Fpdt.Pointer);
    Fpdt.Pointer.Revision = 1;
    Fpdt.Pointer.BootPerformanceTablePointer = reinterpret_cast<uintptr_t>(Fbpt);
    UINTN Key = 0;
    // Install keeps a copy, so the local may go; the key is dropped because this part never
    // uninstalls the table.
    mProtocol->Install(&Fpdt, sizeof(Fpdt), &Key);
  }

  AcpiSettings mSettings;
  std::unique_ptr<AcpiTableProtocol> mProtocol;
};

} // namespace

std::unique_ptr<BoardPart> MakeAcpiPart(BoardContext& Board) {
  const AcpiSettings* Settings = Board.Spec.Parts.Find<AcpiSettings>();
  if (Settings == nullptr) {
    return nullptr;
  }
  return std::make_unique<AcpiPart>(*Settings);
}

} // namespace emu::board
