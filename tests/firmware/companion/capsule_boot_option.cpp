// The boot option and OsIndications that lead the capsule driver to the companion's disk, and a
// look at the firmware's own boot options on the way.
#include "tests/firmware/companion/capsule_boot_option.h"

#include "common/base/memory.h"
#include "common/firmware_services/layouts/load_option.h"
#include "common/firmware_services/services.h"
#include "tests/firmware/companion/capsule_directory_view.h"
#include "tests/firmware/companion/capsule_hob.h"
#include "tests/firmware/companion/capsule_volume.h"
#include "tests/firmware/companion/console_line.h"

namespace {

// Prepares the variables that steer the next boot to the companion's disk, and prints where the
// existing boot options lead. CompanionCapsulePrepare turns the command's words into a call of
// PrepareCapsuleRoad, which finds the disk, shows options and directory, tries the read-only files
// and at last sets BootNext. The hard-drive form writes an option of its own first, while the
// full-path form relies on the firmware's. In the hob form a capsule HOB takes the place of the
// OsIndications bit. Outcomes go through ReportCheck, and most failures do not stop the later
// steps.
constexpr UINT32 kNonVolatileBootRuntime =
    EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
// The option this command writes for the hard-drive form, and the firmware's disk option.
constexpr UINT16 kRoadOption = 0x0080;
constexpr UINT16 kFirmwareDiskOption = 0x0001;
constexpr UINTN kMaxOptionsShown = 8;
constexpr CHAR16 kRoadDescription[] = u"Capsule road";
constexpr UINTN kMaxFileChars = 64;

// Writes four upper-case hex digits, highest first, as boot option names require. For 0x0080 the
// shifts by 12, 8, 4 and 0 give 0, 0, 8 and 0, hence "Boot0080". The ninth element takes the
// terminator.
VOID OptionName(UINT16 Number, CHAR16 Name[9]) {
  const CHAR16 Prefix[] = u"Boot";
  for (UINTN Index = 0; Index < 4; Index++) {
    Name[Index] = Prefix[Index];
    Name[4 + Index] = static_cast<CHAR16>("0123456789ABCDEF"[(Number >> (4 * (3 - Index))) & 0xF]);
  }
  Name[8] = 0;
}

// The device path list of a load option read whole, bounded by the variable and by
// FilePathListLength; none when the option breaks either bound.
const EFI_DEVICE_PATH_PROTOCOL* OptionPath(const UINT8* Option, UINTN Size, UINTN* PathBytes) {
  if (Size < sizeof(EFI_LOAD_OPTION)) {
    return nullptr;
  }
  // The list length is the little-endian 16-bit field after the 32-bit attributes; the description
  // starts right behind it.
  UINTN ListLength = Option[4] | (static_cast<UINTN>(Option[5]) << 8);
  UINTN At = sizeof(EFI_LOAD_OPTION);
  // Walks the description one 16-bit character at a time to its terminator, which the step after
  // the loop skips. Without a terminator the loop stops with fewer than 2 bytes left, so that step
  // takes At beyond Size and the option is refused.
  while (At + 2 <= Size && (Option[At] | Option[At + 1]) != 0) {
    At += 2;
  }
  At += 2;
  // At is compared with Size first, because Size - At would wrap to a huge number otherwise. A
  // list too short for one node header is refused as well, since the caller reads the first node's
  // type.
  if (At > Size || ListLength > Size - At || ListLength < sizeof(EFI_DEVICE_PATH_PROTOCOL)) {
    return nullptr;
  }
  *PathBytes = ListLength;
  return reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Option + At);
}

// "Boot0001: first node 3/1, LocateDevicePath: this disk's file system".
VOID ShowOption(UINT16 Number, EFI_HANDLE CompanionHandle, EFI_HANDLE* Found) {
  CHAR16 Name[9];
  OptionName(Number, Name);
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineUcs2(&Line, Name, 8);
  VOID* Option = nullptr;
  UINTN Size = 0;
  UINTN PathBytes = 0;
  const EFI_DEVICE_PATH_PROTOCOL* Path = nullptr;
  if (!EFI_ERROR(ReadVariable(Name, &EFI_GLOBAL_VARIABLE, &Option, &Size, nullptr))) {
    Path = OptionPath(static_cast<const UINT8*>(Option), Size, &PathBytes);
  }
  // An unreadable variable and a malformed option both leave Path null and print the same words.
  if (Path == nullptr) {
    LineAscii(&Line, ": absent or malformed");
  } else {
    LineAscii(&Line, ": first node ");
    LineDecimal(&Line, Path->Type);
    LineAscii(&Line, "/");
    LineDecimal(&Line, Path->SubType);
    // LocateDevicePath moves the pointer it is given past the part it matched, so it gets a copy.
    EFI_DEVICE_PATH_PROTOCOL* Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
    EFI_HANDLE Handle = nullptr;
    EFI_STATUS Status =
        gBS->LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &Remaining, &Handle);
    LineAscii(&Line, ", LocateDevicePath(file system): ");
    if (EFI_ERROR(Status)) {
      LineAscii(&Line, "status ");
      LineHex(&Line, Status, 1);
    } else {
      LineAscii(&Line,
                Handle == CompanionHandle ? "this disk's file system" : "another file system");
      // Found is written only when a file system was located; otherwise the caller's starting
      // value stays.
      if (Found != nullptr) {
        *Found = Handle;
      }
    }
  }
  LinePrint(&Line);
  // Path points into this buffer, so it can be freed only after the last use of the path.
  if (Option != nullptr) {
    gBS->FreePool(Option);
  }
}

} // namespace

VOID ShowBootOptions() {
  EFI_HANDLE CompanionHandle = nullptr;
  EFI_DEVICE_PATH_PROTOCOL* CompanionPath = nullptr;
  CompanionDevice(&CompanionHandle, &CompanionPath);
  VOID* Order = nullptr;
  UINTN Size = 0;
  CONSOLE_LINE Line;
  LineStart(&Line);
  LineAscii(&Line, "BootOrder:");
  if (EFI_ERROR(ReadVariable(u"BootOrder", &EFI_GLOBAL_VARIABLE, &Order, &Size, nullptr))) {
    // A size of zero keeps both loops below from touching the null Order.
    Size = 0;
    LineAscii(&Line, " absent");
  }
  const auto* Entries = static_cast<const UINT16*>(Order);
  for (UINTN Index = 0; Index < Size / 2; Index++) {
    LineAscii(&Line, " ");
    LineHex(&Line, Entries[Index], 4);
  }
  VOID* Next = nullptr;
  UINTN NextSize = 0;
  LineAscii(&Line,
            EFI_ERROR(ReadVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, &Next, &NextSize, nullptr))
                ? ", BootNext absent"
                : ", BootNext present");
  LinePrint(&Line);
  // The line above lists every entry, but only the first eight are followed. A BootOrder of 20
  // bytes prints ten numbers and looks up eight options.
  for (UINTN Index = 0; Index < Size / 2 && Index < kMaxOptionsShown; Index++) {
    ShowOption(Entries[Index], CompanionHandle, nullptr);
  }
  if (Order != nullptr) {
    gBS->FreePool(Order);
  }
  if (Next != nullptr) {
    gBS->FreePool(Next);
  }
}

namespace {

VOID ReportStatus(const CHAR8* Name, EFI_STATUS Status) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), Name, &Detail);
}

VOID SetOsIndicationsBit() {
  UINT64 Value = 0;
  UINTN Size = sizeof(Value);
  UINT32 Attributes = 0;
  if (EFI_ERROR(
          gRT->GetVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, &Attributes, &Size, &Value)) ||
      Size != sizeof(Value)) {
    // An absent variable, or one of another size, counts as no bits set. Otherwise the bits
    // already there are kept: 0x1 becomes 0x5.
    Value = 0;
  }
  Value |= EFI_OS_INDICATIONS_FILE_CAPSULE_DELIVERY_SUPPORTED;
  ReportStatus("OsIndications bit 0x4 set",
               gRT->SetVariable(u"OsIndications", &EFI_GLOBAL_VARIABLE, kNonVolatileBootRuntime,
                                sizeof(Value), &Value));
}

// Boot0080: active, "Capsule road", the partition's hard-drive node and an end node.
EFI_STATUS WriteHardDriveOption(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  // The caller must have checked that Node is a full hard-drive node, as its whole size is copied
  // from it. The path list is then 42 + 4 = 46 bytes, the value stored in the option's head.
  constexpr UINTN kEndNode = sizeof(EFI_DEVICE_PATH_PROTOCOL);
  constexpr UINTN kNode = sizeof(HARDDRIVE_DEVICE_PATH);
  UINT8 Option[sizeof(EFI_LOAD_OPTION) + sizeof(kRoadDescription) + kNode + kEndNode];
  EFI_LOAD_OPTION Head = {LOAD_OPTION_ACTIVE, static_cast<UINT16>(kNode + kEndNode)};
  UINTN At = 0;
  CopyMem(Option, &Head, sizeof(Head));
  At += sizeof(Head);
  // The size of the array includes the terminator, which readers of the option need to find the
  // start of the path.
  CopyMem(Option + At, kRoadDescription, sizeof(kRoadDescription));
  At += sizeof(kRoadDescription);
  CopyMem(Option + At, Node, kNode);
  At += kNode;
  // The last two bytes are the node's length, low byte first: 4 and 0.
  const UINT8 End[kEndNode] = {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, kEndNode, 0};
  CopyMem(Option + At, End, kEndNode);
  CHAR16 Name[9];
  OptionName(kRoadOption, Name);
  return gRT->SetVariable(Name, &EFI_GLOBAL_VARIABLE, kNonVolatileBootRuntime, sizeof(Option),
                          Option);
}

VOID SetBootNext(UINT16 Number) {
  CONSOLE_LINE Detail;
  LineStart(&Detail);
  LineAscii(&Detail, "Boot");
  LineHex(&Detail, Number, 4);
  EFI_STATUS Status = gRT->SetVariable(u"BootNext", &EFI_GLOBAL_VARIABLE, kNonVolatileBootRuntime,
                                       sizeof(Number), &Number);
  LineAscii(&Detail, ", status ");
  LineHex(&Detail, Status, 1);
  ReportCheck(!EFI_ERROR(Status), "BootNext set", &Detail);
}

} // namespace

// Nothing is written unless the companion's disk is found. A volume that does not open is reported
// and skips only the directory and file checks; the variables are still set.
VOID PrepareCapsuleRoad(CAPSULE_BOOT_FORM Form, const COMPANION_ARGUMENTS* ReadOnly,
                        BOOLEAN AnnounceFiles) {
  // Word 0 is the form, so the files start at word 1. The test for zero keeps the unsigned
  // subtraction from wrapping.
  UINTN ReadOnlyCount = ReadOnly->Count > 0 ? ReadOnly->Count - 1 : 0;
  EFI_HANDLE Device = nullptr;
  EFI_DEVICE_PATH_PROTOCOL* Path = nullptr;
  EFI_STATUS Status = CompanionDevice(&Device, &Path);
  ReportStatus("the companion's disk found", Status);
  if (EFI_ERROR(Status)) {
    return;
  }
  ShowBootOptions();
  EFI_FILE_PROTOCOL* Root = nullptr;
  Status = OpenCompanionRoot(&Root);
  ReportStatus("the companion's volume opened", Status);
  if (!EFI_ERROR(Status)) {
    ReportStatus("\\EFI\\UpdateCapsule read to its end", ShowCapsuleDirectory(Root));
    for (UINTN Index = 0; Index < ReadOnlyCount; Index++) {
      EFI_STATUS Open =
          OpenCapsuleFile(Root, ReadOnly->Word[Index + 1], ReadOnly->Length[Index + 1],
                          EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE);
      CONSOLE_LINE Detail;
      LineStart(&Detail);
      LineUcs2(&Detail, ReadOnly->Word[Index + 1], ReadOnly->Length[Index + 1]);
      LineAscii(&Detail, ", status ");
      LineHex(&Detail, Open, 1);
      // Only a refusal with access denied passes; a successful open fails the check, and so does
      // another error such as a missing file.
      ReportCheck(Open == EFI_ACCESS_DENIED, "read-only file opened for writing is denied",
                  &Detail);
    }
    Root->Close(Root);
  }
  if (AnnounceFiles) {
    SetOsIndicationsBit();
  }
  if (Form == CapsuleBootHardDriveNode) {
    const EFI_DEVICE_PATH_PROTOCOL* Node = LastPathNode(Path, 0x10000);
    // The length is part of the test because WriteHardDriveOption copies a fixed number of bytes
    // from the node.
    BOOLEAN IsHardDrive = Node != nullptr && Node->Type == MEDIA_DEVICE_PATH &&
                          Node->SubType == MEDIA_HARDDRIVE_DP &&
                          PathNodeLength(Node) == sizeof(HARDDRIVE_DEVICE_PATH);
    ReportCheck(IsHardDrive, "the companion's volume ends in a hard-drive node", nullptr);
    if (!IsHardDrive) {
      return;
    }
    ReportStatus("Boot0080 written with the hard-drive node alone", WriteHardDriveOption(Node));
    SetBootNext(kRoadOption);
  } else {
    // Found stays null when the option is absent or leads nowhere, so the comparison with Device
    // then fails.
    EFI_HANDLE Found = nullptr;
    ShowOption(kFirmwareDiskOption, Device, &Found);
    ReportCheck(Found == Device, "Boot0001 leads LocateDevicePath to the companion's disk",
                nullptr);
    SetBootNext(kFirmwareDiskOption);
  }
}

EFI_STATUS CompanionCapsulePrepare(EFI_HANDLE, const COMPANION_ARGUMENTS* Arguments) {
  if (ArgumentIs(Arguments, 0, u"hard-drive")) {
    PrepareCapsuleRoad(CapsuleBootHardDriveNode, Arguments, TRUE);
  } else if (ArgumentIs(Arguments, 0, u"full-path")) {
    PrepareCapsuleRoad(CapsuleBootFullPath, Arguments, TRUE);
  } else if (ArgumentIs(Arguments, 0, u"hob") && Arguments->Count == 2 &&
             Arguments->Length[1] < kMaxFileChars) {
    // The name gets a leading backslash to make it a path from the root. At most 63 characters
    // follow, and the zeros of the initializer end the string: 1 + 63 + 1 = 65 of the 66 elements.
    CHAR16 File[kMaxFileChars + 2] = {u'\\'};
    CopyMem(File + 1, Arguments->Word[1], Arguments->Length[1] * sizeof(CHAR16));
    // With the count cut to 1, PrepareCapsuleRoad sees the form word alone and does not take FILE
    // for a read-only file to test.
    COMPANION_ARGUMENTS FormOnly = *Arguments;
    FormOnly.Count = 1;
    PrepareCapsuleRoad(CapsuleBootHardDriveNode, &FormOnly, FALSE);
    InstallCapsuleHob(File);
  } else {
    PrintAscii("usage: companion.efi capsule-prepare hard-drive|full-path [READ-ONLY-FILE]..., "
               "or capsule-prepare hob FILE");
    return EFI_INVALID_PARAMETER;
  }
  return ReportSummary();
}
