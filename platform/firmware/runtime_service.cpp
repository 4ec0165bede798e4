// Time from the start time plus virtual time, the reset that ends a boot, the end of boot
// services and the switch to virtual addresses.
#include "platform/firmware/runtime_service.h"

#include "platform/firmware/core.h"

#include <cstdio>

namespace emu {
namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t Year, unsigned Month, unsigned Day) {
  // January and February count as the end of the previous year, which puts the leap day last. For
  // 1970-01-01 the year becomes 1969.
  Year -= Month <= 2;
  // Division truncates toward zero, so negative years are shifted by 399 to round down and keep
  // YearOfEra within 0 to 399.
  const int64_t Era = (Year >= 0 ? Year : Year - 399) / 400;
  const auto YearOfEra = static_cast<unsigned>(Year - Era * 400);
  const unsigned ShiftedMonth = Month > 2 ? Month - 3 : Month + 9; // March is month 0
  // From March, month lengths repeat in runs of five that add up to 153 days. April is month 1:
  // (153 + 2) / 5 = 31 days come before it.
  const unsigned DayOfYear = (153 * ShiftedMonth + 2) / 5 + Day - 1;
  const unsigned DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
  // An era of 400 years has 146097 days. For 1970-01-01 the era is 4 and DayOfEra is 135080, so
  // 584388 + 135080 - 719468 gives 0.
  return Era * 146097 + static_cast<int64_t>(DayOfEra) - 719468;
}

void CivilFromDays(int64_t Days, int64_t& Year, unsigned& Month, unsigned& Day) {
  Days += 719468;
  // Rounds down for negative days too, as the year division does in DaysFromCivil.
  const int64_t Era = (Days >= 0 ? Days : Days - 146096) / 146097;
  const auto DayOfEra = static_cast<unsigned>(Days - Era * 146097);
  // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes 146096
  // - 100 + 4 - 1 = 145999, which gives year 399 and not 400.
  const unsigned YearOfEra =
      (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
  const unsigned DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
  // Inverse of the month formula in DaysFromCivil: day 306 gives (1530 + 2) / 153 = 10, which is
  // January.
  const unsigned MonthIndex = (5 * DayOfYear + 2) / 153;
  Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
  Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
  Year = static_cast<int64_t>(YearOfEra) + Era * 400 + (Month <= 2);
}

// Leaves out nanoseconds, time zone and daylight, so the results compare as local time only.
int64_t SecondsOf(const EFI_TIME& Time) {
  return DaysFromCivil(Time.Year, Time.Month, Time.Day) * 86400 + Time.Hour * 3600 +
         Time.Minute * 60 + Time.Second;
}

bool ValidTime(const EFI_TIME& Time) {
  const bool TimeZoneOk =
      Time.TimeZone == 0x07FF || (Time.TimeZone >= -1440 && Time.TimeZone <= 1440);
  return Time.Year >= 1900 && Time.Year <= 9999 && Time.Month >= 1 && Time.Month <= 12 &&
         Time.Day >= 1 && Time.Day <= 31 && Time.Hour <= 23 && Time.Minute <= 59 &&
         Time.Second <= 59 && Time.Nanosecond <= 999999999 && TimeZoneOk &&
         (Time.Daylight & ~0x3) == 0;
}

} // namespace

EFI_STATUS RuntimeService::GetTime(EFI_TIME* Time, EFI_TIME_CAPABILITIES* Capabilities) {
  if (Time == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  // Read once, so that the seconds and the nanoseconds below come from the same instant.
  const uint64_t Now = mCore.Clock.Nanoseconds();
  const int64_t Seconds = SecondsOf(mCore.Options.StartTime) + mTimeOffsetSeconds +
                          static_cast<int64_t>(Now / 1000000000);
  int64_t Year = 0;
  unsigned Month = 0;
  unsigned Day = 0;
  CivilFromDays(Seconds / 86400, Year, Month, Day);
  const int64_t InDay = Seconds % 86400;
  *Time = EFI_TIME{};
  Time->Year = static_cast<UINT16>(Year);
  Time->Month = static_cast<UINT8>(Month);
  Time->Day = static_cast<UINT8>(Day);
  Time->Hour = static_cast<UINT8>(InDay / 3600);
  Time->Minute = static_cast<UINT8>(InDay / 60 % 60);
  Time->Second = static_cast<UINT8>(InDay % 60);
  Time->Nanosecond = static_cast<UINT32>(Now % 1000000000);
  // The zone and daylight values are passed on as labels; the seconds are not shifted by them.
  Time->TimeZone = mCore.Options.StartTime.TimeZone;
  Time->Daylight = mCore.Options.StartTime.Daylight;
  if (Capabilities != nullptr) {
    *Capabilities = {1, 50000000, FALSE};
  }
  return EFI_SUCCESS;
}

EFI_STATUS RuntimeService::SetTime(EFI_TIME* Time) {
  if (Time == nullptr || !ValidTime(*Time)) {
    return EFI_INVALID_PARAMETER;
  }
  const int64_t Elapsed = static_cast<int64_t>(mCore.Clock.Nanoseconds() / 1000000000);
  // Stored as a shift because virtual time keeps running. With a start of 12:00:00 and 30 seconds
  // elapsed, setting 13:00:00 stores 3600 - 30 = 3570, and GetTime adds the 30 back.
  mTimeOffsetSeconds = SecondsOf(*Time) - SecondsOf(mCore.Options.StartTime) - Elapsed;
  // SecondsOf ignores these two fields, so changing them in the start time does not disturb the
  // offset just computed.
  mCore.Options.StartTime.TimeZone = Time->TimeZone;
  mCore.Options.StartTime.Daylight = Time->Daylight;
  return EFI_SUCCESS;
}

void RuntimeService::ResetSystem(EFI_RESET_TYPE Type, EFI_STATUS Status, UINTN DataSize,
                                 const void* Data) {
  ResetRecord Record;
  Record.Type = Type;
  Record.Status = Status;
  // Reset data opens with a NUL-terminated string; read no further than the size given.
  if (Data != nullptr) {
    const auto* Text = static_cast<const CHAR16*>(Data);
    // The size is in bytes and an odd last byte is dropped: 5 bytes allow two characters. The
    // bound is tested before Text[I] is read.
    for (UINTN I = 0; I < DataSize / sizeof(CHAR16) && Text[I] != 0; ++I) {
      Record.Data += Text[I];
    }
  }
  mCore.EndBoot(std::move(Record));
}

EFI_STATUS RuntimeService::ExitBootServices() {
  if (mBootServicesEnded) {
    return EFI_INVALID_PARAMETER;
  }
  // Set ahead of everything else, so that the snapshot, the notifications and the hooks already
  // run under the later rules.
  mExitBootServicesStarted = true;
  mCore.Memory.SnapshotForExitBootServices();
  mInExitBootServices = true;
  mCore.Events.SignalGroup(EFI_EVENT_GROUP_EXIT_BOOT_SERVICES);
  mInExitBootServices = false;
  // Hooks run once the group has been signalled but while boot-services memory is still there, in
  // the order they were added.
  for (const auto& Hook : mExitBootServicesHooks) {
    Hook();
  }
  mCore.Memory.WithdrawBootServices();
  // Set only now: until here the notifications and hooks do not count as calls made after the end
  // of boot services.
  mBootServicesEnded = true;
  // The system table no longer offers boot services or consoles.
  mCore.SystemTable.BootServices = nullptr;
  mCore.SystemTable.ConsoleInHandle = nullptr;
  mCore.SystemTable.ConIn = nullptr;
  mCore.SystemTable.ConsoleOutHandle = nullptr;
  mCore.SystemTable.ConOut = nullptr;
  mCore.SystemTable.StandardErrorHandle = nullptr;
  mCore.SystemTable.StdErr = nullptr;
  // The pointers cleared above are covered by the system table's checksum, so it has to be
  // computed again after the last of them.
  mCore.UpdateTableCrc();
  mCore.Log.Add(TraceKind::BootServicesExited, "ExitBootServices");
  return EFI_SUCCESS;
}

EFI_STATUS RuntimeService::SetVirtualAddressMap() {
  if (!mBootServicesEnded || mVirtualMapSet) {
    return EFI_UNSUPPORTED;
  }
  // Set before the group is signalled, so a nested call from a notification is refused as a second
  // switch.
  mVirtualMapSet = true;
  mInVirtualAddressChange = true;
  mCore.Events.SignalGroup(EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE);
  mInVirtualAddressChange = false;
  mCore.Log.Add(TraceKind::VirtualAddressMapSet, "SetVirtualAddressMap");
  return EFI_SUCCESS;
}

EFI_STATUS RuntimeService::SetVirtualAddressMapCall() {
  // Only the operating system's loader switches to virtual addresses, once, after boot services.
  mCore.Breach("SetVirtualAddressMap", "called by an image; the platform's loader owns this call");
  return EFI_UNSUPPORTED;
}

EFI_STATUS RuntimeService::ConvertPointer(UINTN Disposition, void** Address) {
  if (Address == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  TraceRecord Record;
  Record.Kind = TraceKind::PointerConverted;
  Record.Service = "ConvertPointer";
  Record.Value = reinterpret_cast<uint64_t>(*Address);
  EFI_STATUS Status = EFI_SUCCESS;
  if (!mInVirtualAddressChange) {
    mCore.Breach("ConvertPointer", "called outside the virtual-address-change notifications");
    Status = EFI_UNSUPPORTED;
  } else if (*Address == nullptr) {
    // A null pointer is accepted only when the caller marks it as optional, and it stays null
    // instead of becoming the bare offset.
    Status = (Disposition & EFI_OPTIONAL_PTR) != 0 ? EFI_SUCCESS : EFI_INVALID_PARAMETER;
  } else {
    // Only runtime memory is mapped at run time; a pointer elsewhere is not in the map.
    const Block* Found = mCore.Memory.FindBlock(reinterpret_cast<uintptr_t>(*Address));
    if (Found == nullptr ||
        (Found->Type != EfiRuntimeServicesData && Found->Type != EfiRuntimeServicesCode)) {
      Status = EFI_NOT_FOUND;
      Record.Detail = Found == nullptr ? "not in the memory map" : "not runtime memory";
    } else {
      *Address = reinterpret_cast<void*>(reinterpret_cast<uint64_t>(*Address) +
                                         mCore.Options.VirtualAddressOffset);
    }
  }
  // In this record Value holds the pointer as it came in and Size the pointer as it goes out; the
  // two are equal when nothing was converted.
  Record.Size = reinterpret_cast<uint64_t>(*Address);
  Record.Status = Status;
  mCore.Log.Add(std::move(Record));
  return Status;
}

uint32_t RuntimeService::NextHighMonotonicCount() {
  // Clears the low half while raising the high one: 0x0000000000000005 becomes 0x0000000100000000,
  // and 1 is returned. The count therefore still only grows.
  mMonotonicCount = ((mMonotonicCount >> 32) + 1) << 32;
  return static_cast<uint32_t>(mMonotonicCount >> 32);
}

void RuntimeService::AddExitBootServicesHook(std::function<void()> Hook) {
  mExitBootServicesHooks.push_back(std::move(Hook));
}

} // namespace emu
