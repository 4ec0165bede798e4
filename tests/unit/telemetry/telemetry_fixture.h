// The board's telemetry state reset for each test, on the telemetry fake, with helpers that
// build HOBs, PTDT bodies and the performance tables.
#pragma once

#include "board/startup/startup.h"
#include "board/telemetry/acpi_tables.h"
#include "board/telemetry/hw_err_rec.h"
#include "board/telemetry/motherboard_health.h"
#include "board/telemetry/ptdt.h"
#include "tests/support/telemetry_guids.h"
#include "tests/unit/telemetry/fake_telemetry.h"

namespace telemetry_test {

using fake::Append;
using fake::Bytes;
using fake::Le;

struct Board : fake::Telemetry {
  fake::HobList Hobs;
  Board() {
    mPtdtInstalled = FALSE;
    mPtdtTableKey = 0;
    mHwErrFirstPass = TRUE;
    mReservedHwErrRecord = nullptr;
    mAcpiTable = nullptr;
    mRscHandler = &Rsc;
    mExitBootServicesSeen = FALSE;
  }
  ~Board() { mRscHandler = nullptr; }
  // Runs the ready-to-boot callback on its own event; TRUE when it closed that event.
  bool ReadyToBoot() {
    UseHobs(Hobs);
    EFI_EVENT Event = nullptr;
    BootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, PtdtReadyToBoot, nullptr, &Event);
    PtdtReadyToBoot(Event, nullptr);
    return Events.back().Closed;
  }
  Bytes* Ptdt() { return Table("PTDT"); }
  // Nothing left in pool but the first-type record kept for exit boot services.
  bool OnlyTheReservationLeft() const {
    return Pool.size() == (mReservedHwErrRecord != nullptr ? 1u : 0u) &&
           (mReservedHwErrRecord == nullptr || Pool.count(mReservedHwErrRecord) == 1);
  }
  // The installed PTDT's body.
  Bytes Body() {
    Bytes* T = Ptdt();
    return T == nullptr ? Bytes{} : Bytes(T->begin() + 36, T->end());
  }
  EFI_ACPI_DESCRIPTION_HEADER* InstalledPtdt() {
    Bytes* T = Ptdt();
    return T == nullptr ? nullptr : reinterpret_cast<EFI_ACPI_DESCRIPTION_HEADER*>(T->data());
  }
};

// An entry record as the body carries it.
inline Bytes EntryRecord(const Bytes& Entry) {
  Bytes R = {0, 0};
  Append(R, Le(Entry.size() + 8, 2));
  Append(R, {1, 0, 0, 0});
  Append(R, Entry);
  return R;
}

// The text "PciRoot(0x0)" with its NUL, as the information records carry it.
inline Bytes PciRootText() {
  Bytes T;
  for (char C : std::string("PciRoot(0x0)")) {
    Append(T, Le(C, 2));
  }
  Append(T, {0, 0});
  return T;
}

// An information record as the body carries it, labelled PciRoot(0x0).
inline Bytes InfoRecord(uint8_t HealthFlag, const EFI_GUID& Guid, const Bytes& Data) {
  Bytes Text = PciRootText();
  Bytes R = {1, 0};
  Append(R, Le(28 + Text.size() + Data.size(), 2));
  Append(R, {1, 0, 0, HealthFlag});
  Append(R, fake::GuidBytes(Guid));
  Append(R, Le(28 + Text.size(), 4));
  Append(R, Text);
  Append(R, Data);
  return R;
}

} // namespace telemetry_test
