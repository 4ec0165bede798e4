// The capsule driver's fake platform: handle database, volumes, FMP instances, resets.
#include "tests/capsule_unit/fake_capsule_platform.h"

#include "tests/capsule_unit/capsule_guids.h"

#include <algorithm>
#include <cstring>

#include "capsule/capsule_backup.h"
#include "capsule/disk_capsules.h"
#include "capsule/fmp_instances.h"
#include "capsule/update_pass.h"
#include "common/firmware_services/efi_device_path.h"
#include "common/firmware_services/protocols/block_io.h"
#include "common/firmware_services/protocols/capsule_handler.h"
#include "common/firmware_services/protocols/device_path_to_text.h"
#include "common/firmware_services/protocols/progress_display.h"
#include "common/firmware_services/services.h"

namespace capfake {

// The service functions are plain C callbacks and many have no argument that leads back to the
// platform, so they reach it through this pointer. The constructor sets it and the destructor
// clears it, so just one Platform may be alive at a time.
Platform* Platform::Self = nullptr;

// Writes V in host byte order and first grows the buffer, with zeros, if it is too short: at
// offset 4 of an empty vector it leaves 6 bytes, the first four zero. memcpy allows odd offsets.
// The next three helpers work the same way.
void Put16(std::vector<uint8_t>& B, size_t Offset, uint16_t V) {
  if (B.size() < Offset + 2)
    B.resize(Offset + 2);
  std::memcpy(&B[Offset], &V, 2);
}
void Put32(std::vector<uint8_t>& B, size_t Offset, uint32_t V) {
  if (B.size() < Offset + 4)
    B.resize(Offset + 4);
  std::memcpy(&B[Offset], &V, 4);
}
void Put64(std::vector<uint8_t>& B, size_t Offset, uint64_t V) {
  if (B.size() < Offset + 8)
    B.resize(Offset + 8);
  std::memcpy(&B[Offset], &V, 8);
}
void PutGuid(std::vector<uint8_t>& B, size_t Offset, const EFI_GUID& G) {
  if (B.size() < Offset + 16)
    B.resize(Offset + 16);
  std::memcpy(&B[Offset], &G, 16);
}
// The vector starts zeroed and only the text is copied, so the extra two bytes asked for by
// WithNul form the terminator.
std::vector<uint8_t> Utf16Bytes(const std::u16string& Text, bool WithNul) {
  std::vector<uint8_t> B((Text.size() + (WithNul ? 1 : 0)) * 2);
  std::memcpy(B.data(), Text.data(), Text.size() * 2);
  return B;
}
std::vector<uint8_t> PathOf(const std::vector<std::vector<uint8_t>>& Nodes) {
  std::vector<uint8_t> P;
  for (const auto& N : Nodes)
    P.insert(P.end(), N.begin(), N.end());
  // Each path gets the 4-byte end node here, so callers pass only the nodes before it. One
  // hard-drive node gives 42 + 4 = 46 bytes.
  P.insert(P.end(), {0x7F, 0xFF, 0x04, 0x00});
  return P;
}
// Builds a 42-byte hard-drive media node. Number goes into the partition number, the start block
// and the signature, so nodes with different numbers differ in all three. For 5 the start is
// 0x2800 and the signature begins with 0xA5.
std::vector<uint8_t> HardDriveNode(uint32_t Number) {
  std::vector<uint8_t> N(42);
  N[0] = 4;
  N[1] = 1;
  Put16(N, 2, 42);
  Put32(N, 4, Number);
  Put64(N, 8, 0x800 * Number);
  Put64(N, 16, 0x100000);
  for (int I = 0; I < 16; I++)
    N[24 + I] = static_cast<uint8_t>(0xA0 + I + Number);
  // The last two bytes mark a GPT partition whose signature is a GUID.
  N[40] = 2;
  N[41] = 2;
  return N;
}

// Files

struct File {
  // Has to stay the first member: AsFile turns the protocol pointer a caller holds back into the
  // File around it.
  EFI_FILE_PROTOCOL Protocol;
  Volume* Owner;
  std::u16string Path; // empty: the root
  bool Directory;
  // Fixed when the file is opened; FileWrite and FileDelete check this and not the mode.
  bool Writable;
  // A byte offset in a file, but the index of the next entry in a directory.
  uint64_t Position = 0;
};

static File* AsFile(EFI_FILE_PROTOCOL* This) {
  return reinterpret_cast<File*>(This);
}

// "EFI\UpdateCapsule\a.cap" gives "EFI\UpdateCapsule". A path without a backslash lies in the
// root, whose path is the empty string.
static std::u16string Parent(const std::u16string& Path) {
  size_t Slash = Path.rfind(u'\\');
  return Slash == std::u16string::npos ? u"" : Path.substr(0, Slash);
}
static std::u16string Leaf(const std::u16string& Path) {
  size_t Slash = Path.rfind(u'\\');
  return Slash == std::u16string::npos ? Path : Path.substr(Slash + 1);
}

// Turns a name into a key of Volume::Nodes: no leading backslash, no empty, "." or ".." parts. A
// leading backslash starts from the root, otherwise from Base. From "EFI\UpdateCapsule" the name
// "..\x" gives "EFI\x"; ".." at the root is ignored.
static std::u16string Resolve(const std::u16string& Base, const std::u16string& Name) {
  std::vector<std::u16string> Parts;
  std::u16string Start = Name.size() && Name[0] == u'\\' ? u"" : Base;
  std::u16string All = Start + u"\\" + Name;
  std::u16string Part;
  // The backslash added at the end flushes the last part through the same branch as the others.
  for (char16_t C : All + u"\\") {
    if (C == u'\\') {
      if (Part == u"..") {
        if (!Parts.empty())
          Parts.pop_back();
      } else if (!Part.empty() && Part != u".") {
        Parts.push_back(Part);
      }
      Part.clear();
    } else {
      Part += C;
    }
  }
  std::u16string Out;
  for (auto& P : Parts)
    Out += (Out.empty() ? u"" : u"\\") + P;
  return Out;
}

// Declared early because FileOpen calls NewFile, and NewFile stores the address of FileOpen.
static EFI_FILE_PROTOCOL* NewFile(Volume* V, const std::u16string& Path, bool Directory,
                                  bool Writable);

static EFI_STATUS EFIAPI FileOpen(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** New,
                                  const CHAR16* Name, UINT64 Mode, UINT64) {
  File* F = AsFile(This);
  Volume* V = F->Owner;
  std::u16string Path = Resolve(F->Path, Name);
  if (V->OpenFault) {
    EFI_STATUS Fault = V->OpenFault(Path, Mode);
    if (Fault != EFI_SUCCESS)
      return Fault;
  }
  bool Write = (Mode & EFI_FILE_MODE_WRITE) != 0;
  auto Found = V->Nodes.find(Path);
  bool IsRoot = Path.empty();
  if (!IsRoot && Found == V->Nodes.end()) {
    if ((Mode & EFI_FILE_MODE_CREATE) == 0)
      return EFI_NOT_FOUND;
    if (V->WriteProtected)
      return EFI_WRITE_PROTECTED;
    V->AddFile(Path, {});
    Found = V->Nodes.find(Path);
  }
  bool Directory = IsRoot || (Found->second.Attribute & EFI_FILE_DIRECTORY) != 0;
  if (Write && V->WriteProtected)
    return EFI_WRITE_PROTECTED;
  if (Write && !IsRoot && (Found->second.Attribute & EFI_FILE_READ_ONLY) != 0)
    return EFI_ACCESS_DENIED;
  *New = NewFile(V, Path, Directory, Write);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FileClose(EFI_FILE_PROTOCOL* This) {
  File* F = AsFile(This);
  F->Owner->OpenFiles--;
  // The handle must leave this list before it is deleted, or the Volume destructor would delete it
  // a second time.
  auto& Open = F->Owner->Open;
  Open.erase(std::remove(Open.begin(), Open.end(), static_cast<void*>(F)), Open.end());
  delete F;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FileDelete(EFI_FILE_PROTOCOL* This) {
  File* F = AsFile(This);
  Volume* V = F->Owner;
  // The path and the verdict are copied out first, because FileClose frees F. The handle is closed
  // even when the deletion is refused, as UEFI demands of Delete, so a caller must not use or
  // close it afterwards.
  std::u16string Path = F->Path;
  bool Can = !V->DeleteFails && !V->WriteProtected && F->Writable;
  FileClose(This);
  if (!Can)
    return EFI_WARN_DELETE_FAILURE;
  V->Nodes.erase(Path);
  // Nodes and Order have to change together: a path left in Order would still be listed, and
  // InfoFor would describe it as an empty directory.
  V->Order.erase(std::remove(V->Order.begin(), V->Order.end(), Path), V->Order.end());
  V->Deleted.push_back(Path);
  return EFI_SUCCESS;
}

static std::vector<uint8_t> InfoFor(Volume* V, const std::u16string& Path,
                                    const std::u16string& Name) {
  std::vector<uint8_t> Info(SIZE_OF_EFI_FILE_INFO);
  auto Found = V->Nodes.find(Path);
  uint64_t Size = 0, Attribute = EFI_FILE_DIRECTORY;
  if (Found != V->Nodes.end()) {
    Size = Found->second.Data.size();
    Attribute = Found->second.Attribute;
  }
  if (auto Listed = V->ListedSizes.find(Path); Listed != V->ListedSizes.end())
    Size = Listed->second;
  auto NameBytes = Utf16Bytes(Name);
  Info.insert(Info.end(), NameBytes.begin(), NameBytes.end());
  Put64(Info, 0, Info.size());
  Put64(Info, 8, Size);
  Put64(Info, 16, Size);
  Put64(Info, 72, Attribute);
  return Info;
}

// The UEFI size handshake: a buffer that is too small is left untouched and the needed size is
// returned, so the caller can allocate that much and ask again.
static EFI_STATUS Hand(const std::vector<uint8_t>& Bytes, UINTN* Size, VOID* Buffer) {
  if (*Size < Bytes.size()) {
    *Size = Bytes.size();
    return EFI_BUFFER_TOO_SMALL;
  }
  std::memcpy(Buffer, Bytes.data(), Bytes.size());
  *Size = Bytes.size();
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FileRead(EFI_FILE_PROTOCOL* This, UINTN* Size, VOID* Buffer) {
  File* F = AsFile(This);
  Volume* V = F->Owner;
  if (!F->Directory) {
    const auto& Data = V->Nodes.at(F->Path).Data;
    // Past the end nothing is left, and the read succeeds with size 0. A 1000-byte file read in
    // steps of 600 returns 600, 400 and then 0.
    size_t Left = F->Position < Data.size() ? Data.size() - F->Position : 0;
    size_t N = std::min<size_t>(*Size, Left);
    if (N)
      std::memcpy(Buffer, Data.data() + F->Position, N);
    F->Position += N;
    *Size = N;
    return EFI_SUCCESS;
  }
  // a directory reads ".", "..", then its children in creation order
  std::vector<std::pair<std::u16string, std::u16string>> Entries; // (path, name)
  // The root lists neither "." nor "..".
  if (!F->Path.empty()) {
    Entries.push_back({F->Path, u"."});
    Entries.push_back({Parent(F->Path), u".."});
  }
  // The listing is rebuilt from Order on each read, while Position is an index into it. Removing a
  // child between two reads therefore shifts the entries that follow.
  for (const auto& P : V->Order) {
    if (Parent(P) == F->Path)
      Entries.push_back({P, Leaf(P)});
  }
  // A size of 0 with success marks the end of the directory.
  if (F->Position >= Entries.size()) {
    *Size = 0;
    return EFI_SUCCESS;
  }
  auto Info = InfoFor(V, Entries[F->Position].first, Entries[F->Position].second);
  EFI_STATUS Status = Hand(Info, Size, Buffer);
  // Position moves only on success, so after EFI_BUFFER_TOO_SMALL the same entry is offered again
  // and none is skipped.
  if (Status == EFI_SUCCESS)
    F->Position++;
  return Status;
}

static EFI_STATUS EFIAPI FileWrite(EFI_FILE_PROTOCOL* This, UINTN* Size, const VOID* Buffer) {
  File* F = AsFile(This);
  Volume* V = F->Owner;
  V->WriteSizes.push_back(*Size);
  if (!F->Writable || F->Directory)
    return EFI_ACCESS_DENIED;
  if (V->WriteStalls) {
    *Size = 0;
    return EFI_SUCCESS;
  }
  if (V->WritesBeforeFailure == 0)
    return EFI_DEVICE_ERROR;
  if (V->WritesBeforeFailure > 0)
    V->WritesBeforeFailure--;
  auto& Data = V->Nodes.at(F->Path).Data;
  if (Data.size() < F->Position + *Size)
    Data.resize(F->Position + *Size);
  std::memcpy(Data.data() + F->Position, Buffer, *Size);
  F->Position += *Size;
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FileGetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID* Type, UINTN* Size,
                                     VOID* Buffer) {
  File* F = AsFile(This);
  if (!fake::SameGuid(*Type, EFI_FILE_INFO_ID))
    return EFI_UNSUPPORTED;
  return Hand(InfoFor(F->Owner, F->Path, Leaf(F->Path)), Size, Buffer);
}

static EFI_FILE_PROTOCOL* NewFile(Volume* V, const std::u16string& Path, bool Directory,
                                  bool Writable) {
  // Value-initialised, so protocol functions not assigned below are null, and code that calls one
  // fails at once.
  File* F = new File{};
  F->Protocol.Revision = 0x00010000;
  F->Protocol.Open = FileOpen;
  F->Protocol.Close = FileClose;
  F->Protocol.Delete = FileDelete;
  F->Protocol.Read = FileRead;
  F->Protocol.Write = FileWrite;
  F->Protocol.GetInfo = FileGetInfo;
  F->Owner = V;
  F->Path = Path;
  F->Directory = Directory;
  F->Writable = Writable;
  // OpenFiles and Open are raised together here and lowered together in FileClose. Tests read the
  // count to find handles that were not closed.
  V->OpenFiles++;
  V->Open.push_back(F);
  return &F->Protocol;
}

static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                    EFI_FILE_PROTOCOL** Root) {
  // Relies on Protocol lying at the very start of Volume.
  Volume* V = reinterpret_cast<Volume*>(This);
  *Root = NewFile(V, u"", true, !V->WriteProtected);
  return EFI_SUCCESS;
}

Volume::Volume() {
  Protocol.Revision = 0x00010000;
  Protocol.OpenVolume = OpenVolume;
}

// Frees handles still open, for example when a reset jumped out of the driver before its Close
// calls. They are deleted directly, since FileClose would change Open during the loop.
Volume::~Volume() {
  for (void* F : Open)
    delete static_cast<File*>(F);
}

void Volume::AddFile(const std::u16string& Path, std::vector<uint8_t> Data, uint64_t Attribute) {
  // Adding a path again replaces its content but keeps its place in the listing. Parent
  // directories are not created.
  if (!Nodes.count(Path))
    Order.push_back(Path);
  Nodes[Path] = {std::move(Data), Attribute};
}

void Volume::AddDirectory(const std::u16string& Path, uint64_t Attribute) {
  AddFile(Path, {}, Attribute | EFI_FILE_DIRECTORY);
}

// Firmware-management instances

static Fmp* AsFmp(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This) {
  return reinterpret_cast<Fmp*>(This);
}

static EFI_STATUS EFIAPI FmpGetImageInfo(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINTN* Size,
                                         EFI_FIRMWARE_IMAGE_DESCRIPTOR* Info, UINT32* Version,
                                         UINT8* Count, UINTN* DescriptorSize, UINT32* Package,
                                         CHAR16** PackageName) {
  Fmp* F = AsFmp(This);
  if (F->Answer == Fmp::SizeQuerySucceeds)
    return EFI_SUCCESS;
  std::vector<uint8_t> D(120);
  PutGuid(D, 4, F->Type);
  Put64(D, 104, F->HardwareInstance);
  EFI_STATUS Status = Hand(D, Size, Info);
  if (Status != EFI_SUCCESS)
    return Status;
  *Version = F->DescriptorVersion;
  *Count = F->Answer == Fmp::NoDescriptor ? 0 : 1;
  *DescriptorSize = 120;
  *Package = 1;
  void* Name = nullptr;
  gBS->AllocatePool(EfiBootServicesData, 4, &Name);
  std::memcpy(Name, u"P", 4);
  *PackageName = static_cast<CHAR16*>(Name);
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI FmpSetImage(EFI_FIRMWARE_MANAGEMENT_PROTOCOL* This, UINT8 Index,
                                     const VOID* Image, UINTN Size, const VOID* VendorCode,
                                     EFI_FIRMWARE_MANAGEMENT_UPDATE_IMAGE_PROGRESS Progress,
                                     CHAR16** AbortReason) {
  Fmp* F = AsFmp(This);
  const uint8_t* I = static_cast<const uint8_t*>(Image);
  Fmp::Call Call{Index, {I, I + Size}, {}, VendorCode != nullptr};
  if (VendorCode != nullptr) {
    // SetImage is not told the code's size: read no further than the pool block it lies in
    const uint8_t* C = static_cast<const uint8_t*>(VendorCode);
    size_t Readable = 0;
    for (const auto& [Block, Size] : Platform::Self->Pool) {
      const uint8_t* Start = static_cast<const uint8_t*>(Block);
      if (C >= Start && C < Start + Size)
        Readable = static_cast<size_t>(Start + Size - C);
    }
    Call.VendorCode.assign(C, C + std::min<size_t>(4, Readable));
  }
  F->Calls.push_back(Call);
  Progress(50);
  if (F->AbortReason != nullptr) {
    size_t Bytes = (std::char_traits<char16_t>::length(F->AbortReason) + 1) * 2;
    void* Text = nullptr;
    gBS->AllocatePool(EfiBootServicesData, Bytes, &Text);
    std::memcpy(Text, F->AbortReason, Bytes);
    *AbortReason = static_cast<CHAR16*>(Text);
  }
  return F->Result;
}

Fmp::Fmp() {
  Protocol.GetImageInfo = FmpGetImageInfo;
  Protocol.SetImage = FmpSetImage;
}

// Progress display, device-path text, capsule handler

static EFI_STATUS EFIAPI ShowMessageBox(const CHAR16* Title, const CHAR16* Message, UINT8, UINT8*) {
  // Message boxes share the log with progress boxes and are entered with state 0 and percent 0. A
  // null title or message is logged as an empty string, since a std::u16string cannot be built
  // from null.
  Platform::Self->Progress.push_back({0, Title ? Title : u"", Message ? Message : u"", 0});
  return EFI_SUCCESS;
}
static EFI_STATUS EFIAPI ShowProgressBox(UINT8 State, const CHAR16* Title, const CHAR16* Message,
                                         VOID*, UINTN Percent, UINTN*, UINTN*) {
  Platform::Self->Progress.push_back(
      {State, Title ? Title : u"", Message ? Message : u"", Percent});
  return EFI_SUCCESS;
}
static PROGRESS_DISPLAY_PROTOCOL Display = [] {
  PROGRESS_DISPLAY_PROTOCOL P{};
  P.ShowMessageBox = ShowMessageBox;
  P.ShowProgressBox = ShowProgressBox;
  return P;
}();

static CHAR16* EFIAPI PathToText(const EFI_DEVICE_PATH_PROTOCOL* Path, BOOLEAN, BOOLEAN) {
  // The lookup goes by the address of the path, not its bytes. Only the pointer registered by
  // AddFmp has a text; a copy of the same path gives null.
  auto Found = Platform::Self->PathTexts.find(Path);
  if (Found == Platform::Self->PathTexts.end())
    return nullptr;
  size_t Bytes = (Found->second.size() + 1) * 2;
  void* Text = nullptr;
  gBS->AllocatePool(EfiBootServicesData, Bytes, &Text);
  std::memcpy(Text, Found->second.c_str(), Bytes);
  return static_cast<CHAR16*>(Text);
}
static EFI_DEVICE_PATH_TO_TEXT_PROTOCOL ToText = {nullptr, PathToText};

static EFI_STATUS EFIAPI HandleCapsule(VOID*, const EFI_CAPSULE_HEADER* Capsule, UINT32 Size) {
  const uint8_t* B = reinterpret_cast<const uint8_t*>(Capsule);
  // Copies the capsule, because the caller's buffer may be gone by the time a test compares it.
  Platform::Self->HandledCapsules.push_back({{B, B + Size}, Size});
  return EFI_SUCCESS;
}
static CAPSULE_HANDLER_PROTOCOL Handler = {HandleCapsule};

void Platform::InstallProgressDisplay() {
  InstallProtocol(ProgressDisplayProtocol, &Display);
}
void Platform::InstallPathToText() {
  InstallProtocol(EFI_DEVICE_PATH_TO_TEXT_PROTOCOL_GUID, &ToText);
}
void Platform::InstallCapsuleHandler(const EFI_GUID& Guid, bool Declared) {
  InstallProtocol(Guid, &Handler);
  if (!Declared)
    return;
  if (HandlerList.empty()) {
    HandlerList.resize(8 + 64 * 16); // room for the most a list may hold: never moves
    InstallConfigurationTable(documented::CapsuleHandlerList, HandlerList.data());
  }
  uint32_t Count;
  std::memcpy(&Count, HandlerList.data(), 4);
  PutGuid(HandlerList, 8 + 16 * Count, Guid);
  Put32(HandlerList, 0, Count + 1);
}

// Boot services over the handle database

static std::vector<std::pair<EFI_GUID, void*>>* AsHandle(EFI_HANDLE Handle) {
  // A handle is the address of its interface list inside Handles, so the search compares
  // addresses. An unknown handle gives null, which callers turn into EFI_INVALID_PARAMETER.
  for (auto& H : Platform::Self->Handles) {
    if (&H == Handle)
      return &H;
  }
  return nullptr;
}

static EFI_STATUS EFIAPI HandleProtocol(EFI_HANDLE Handle, const EFI_GUID* Guid, VOID** Out) {
  auto* H = AsHandle(Handle);
  if (H == nullptr)
    return EFI_INVALID_PARAMETER;
  for (auto& [G, I] : *H) {
    if (fake::SameGuid(G, *Guid)) {
      *Out = I;
      return EFI_SUCCESS;
    }
  }
  return EFI_UNSUPPORTED;
}

// The search type is ignored and each call searches by protocol. Handles come back in the order
// they were created.
static EFI_STATUS EFIAPI LocateHandleBuffer(EFI_LOCATE_SEARCH_TYPE, const EFI_GUID* Guid, VOID*,
                                            UINTN* Count, EFI_HANDLE** Buffer) {
  std::vector<EFI_HANDLE> Found;
  for (auto& H : Platform::Self->Handles) {
    for (auto& [G, I] : H) {
      if (fake::SameGuid(G, *Guid)) {
        Found.push_back(&H);
        // Stops at the first match so that a handle carrying the protocol twice is still listed
        // once.
        break;
      }
    }
  }
  *Count = 0;
  *Buffer = nullptr;
  if (Found.empty())
    return EFI_NOT_FOUND;
  // The array is taken from the pool and the caller must free it; with no match nothing is
  // allocated.
  void* Array = nullptr;
  if (gBS->AllocatePool(EfiBootServicesData, Found.size() * sizeof(EFI_HANDLE), &Array) !=
      EFI_SUCCESS)
    return EFI_OUT_OF_RESOURCES;
  std::memcpy(Array, Found.data(), Found.size() * sizeof(EFI_HANDLE));
  *Count = Found.size();
  *Buffer = static_cast<EFI_HANDLE*>(Array);
  return EFI_SUCCESS;
}

// Adds up node lengths until the end node and includes that node: 42 + 4 = 46 for a single
// hard-drive node. The path must have an end node and no node of length 0, as nothing else stops
// the loop.
static size_t PathSize(const uint8_t* P) {
  size_t Size = 0;
  for (;;) {
    uint16_t Length;
    std::memcpy(&Length, P + Size + 2, 2);
    if (P[Size] == 0x7F && P[Size + 1] == 0xFF)
      return Size + Length;
    Size += Length;
  }
}

static EFI_STATUS EFIAPI LocateDevicePath(const EFI_GUID* Guid, EFI_DEVICE_PATH_PROTOCOL** Path,
                                          EFI_HANDLE* Device) {
  const uint8_t* Wanted = reinterpret_cast<const uint8_t*>(*Path);
  size_t Size = PathSize(Wanted);
  for (auto& H : Platform::Self->Handles) {
    // Both interfaces are collected before the test because a handle may list them in either
    // order.
    void* Has = nullptr;
    void* Own = nullptr;
    for (auto& [G, I] : H) {
      if (fake::SameGuid(G, *Guid))
        Has = I;
      if (fake::SameGuid(G, EFI_DEVICE_PATH_PROTOCOL_GUID))
        Own = I;
    }
    // Only a path identical in length and bytes matches; a handle whose path is a mere prefix does
    // not. On success *Path is moved to the end node, at offset 42 of a 46-byte path, to show that
    // nothing remains.
    if (Has && Own && PathSize(static_cast<uint8_t*>(Own)) == Size &&
        std::memcmp(Own, Wanted, Size) == 0) {
      *Device = &H;
      *Path = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(const_cast<uint8_t*>(Wanted) + Size - 4);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI UninstallProtocolInterface(EFI_HANDLE Handle, const EFI_GUID* Guid,
                                                    VOID* Interface) {
  auto* H = AsHandle(Handle);
  if (H == nullptr)
    return EFI_INVALID_PARAMETER;
  for (auto It = H->begin(); It != H->end(); ++It) {
    // Both GUID and interface pointer must match. The function returns right after the erase,
    // which invalidates the iterator; the handle itself stays, even with no interfaces left.
    if (fake::SameGuid(It->first, *Guid) && It->second == Interface) {
      H->erase(It);
      Platform::Self->Uninstalled.push_back({Handle, *Guid});
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI LocateProtocolAll(const EFI_GUID* Guid, VOID*, VOID** Interface) {
  // Looks through Protocols, not the interfaces installed on handles, so one added through Install
  // is not found here.
  for (auto& [G, I] : Platform::Self->Protocols) {
    if (fake::SameGuid(G, *Guid)) {
      *Interface = I;
      return EFI_SUCCESS;
    }
  }
  *Interface = nullptr;
  return EFI_NOT_FOUND;
}

static EFI_STATUS EFIAPI LoadImage(BOOLEAN, EFI_HANDLE, EFI_DEVICE_PATH_PROTOCOL*, VOID* Source,
                                   UINTN Size, EFI_HANDLE* Image) {
  const uint8_t* B = static_cast<const uint8_t*>(Source);
  // Each source is recorded before it is judged, so refused images appear in LoadedImages too and
  // count in the numbering.
  Platform::Self->LoadedImages.push_back({B, B + Size});
  // 'M' is the first letter of the "MZ" signature of an executable; that one byte decides whether
  // an image loads.
  if (Size == 0 || B[0] != 'M')
    return EFI_LOAD_ERROR;
  *Image = reinterpret_cast<EFI_HANDLE>(Platform::Self->LoadedImages.size());
  return EFI_SUCCESS;
}

static EFI_STATUS EFIAPI StartImage(EFI_HANDLE Image, UINTN*, CHAR16**) {
  // LoadImage hands out the list size after adding, so the first image is handle 1 and index 0.
  // Starting at 1 keeps a loaded image from looking like a null handle.
  size_t Index = reinterpret_cast<size_t>(Image) - 1;
  if (Platform::Self->OnStartImage)
    Platform::Self->OnStartImage(Platform::Self->LoadedImages[Index]);
  return EFI_SUCCESS;
}

static VOID EFIAPI ResetSystem(EFI_RESET_TYPE Type, EFI_STATUS, UINTN, const VOID*) {
  // Recorded before the jump, since RunUntilReset learns of the reset from the length of this
  // list.
  Platform::Self->Resets.push_back(Type);
  // A real reset does not return, and the jump imitates that. It leaves the frames in between
  // without running destructors or cleanup code. Outside RunUntilReset the call simply returns.
  if (Platform::Self->Jumping)
    std::longjmp(Platform::Self->ResetJump, 1);
}

// A fixed time, so anything derived from the clock is the same in each run.
static EFI_STATUS EFIAPI GetTime(EFI_TIME* Time, EFI_TIME_CAPABILITIES*) {
  *Time = {};
  Time->Year = 2026;
  Time->Month = 12;
  Time->Day = 23;
  Time->Hour = 22;
  return EFI_SUCCESS;
}

// A board's pool is finite: a request beyond it fails as firmware would, instead of exhausting
// the host (a listing may claim a file of 4 GiB).
static constexpr UINTN POOL_LIMIT = 64u << 20;
static EFI_ALLOCATE_POOL UnlimitedAllocatePool = nullptr;
static EFI_STATUS EFIAPI LimitedAllocatePool(EFI_MEMORY_TYPE Type, UINTN Size, VOID** Buffer) {
  if (Size > POOL_LIMIT) {
    return EFI_OUT_OF_RESOURCES;
  }
  return UnlimitedAllocatePool(Type, Size, Buffer);
}

Platform::Platform() {
  Self = this;
  UnlimitedAllocatePool = BootServices.AllocatePool;
  BootServices.AllocatePool = LimitedAllocatePool;
  BootServices.HandleProtocol = HandleProtocol;
  BootServices.LocateHandleBuffer = LocateHandleBuffer;
  BootServices.LocateDevicePath = LocateDevicePath;
  BootServices.LocateProtocol = LocateProtocolAll;
  BootServices.UninstallProtocolInterface = UninstallProtocolInterface;
  BootServices.LoadImage = LoadImage;
  BootServices.StartImage = StartImage;
  RuntimeServices.ResetSystem = ResetSystem;
  RuntimeServices.GetTime = GetTime;
}

Platform::~Platform() {
  Self = nullptr;
}

EFI_HANDLE Platform::NewHandle() {
  Handles.emplace_back();
  // The address serves as the handle, so Handles must not move its elements when it grows.
  return &Handles.back();
}

// Handle must come from NewHandle on this platform. Interface is stored as a bare pointer and has
// to outlive its use.
void Platform::Install(EFI_HANDLE Handle, const EFI_GUID& Guid, void* Interface) {
  AsHandle(Handle)->push_back({Guid, Interface});
}

EFI_HANDLE Platform::AddDisk(Volume& V, const std::vector<uint8_t>& DevicePath) {
  // Only the address is needed, to make the handle carry the block I/O protocol. All disks share
  // it.
  static int BlockIo;
  EFI_HANDLE H = NewHandle();
  // The installed interface points into this stored copy, so the caller's vector may go away.
  Paths.push_back(DevicePath);
  Install(H, EFI_BLOCK_IO_PROTOCOL_GUID, &BlockIo);
  Install(H, EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &V.Protocol);
  Install(H, EFI_DEVICE_PATH_PROTOCOL_GUID, Paths.back().data());
  return H;
}

EFI_HANDLE Platform::AddFmp(Fmp& Instance, const std::vector<uint8_t>& DevicePath,
                            const std::u16string& PathText) {
  EFI_HANDLE H = NewHandle();
  Install(H, EFI_FIRMWARE_MANAGEMENT_PROTOCOL_GUID, &Instance.Protocol);
  // An empty path gives a handle with no device path at all, and PathText is then ignored.
  if (!DevicePath.empty()) {
    Paths.push_back(DevicePath);
    Install(H, EFI_DEVICE_PATH_PROTOCOL_GUID, Paths.back().data());
    PathTexts[Paths.back().data()] = PathText;
  }
  return H;
}

// Resets the driver's globals, which would otherwise carry over from one test to the next. Call it
// while gBS still leads to the platform the buffers came from, because they are returned to that
// pool.
void ForgetDriverState() {
  if (gBS != nullptr) {
    gBS->FreePool(mFlashImageName);
    gBS->FreePool(mFmpHandlesNow);
    gBS->FreePool(mFmpHandlesAtStart);
  }
  // Cleared even without boot services, so no pointer or count from an earlier platform remains.
  mFlashImageName = nullptr;
  mFlashImageSize = 0;
  mBootFileSystem = nullptr;
  mBackupFileSystem = nullptr;
  mBackupWanted = FALSE;
  mFmpHandlesNow = nullptr;
  mFmpHandleCountNow = 0;
  mFmpHandlesAtStart = nullptr;
  mFmpHandleCountAtStart = 0;
}

bool Platform::RunUntilReset(const std::function<void()>& Body) {
  // Resets keeps growing over a test, so only an increase during this call counts.
  size_t Before = Resets.size();
  Jumping = true;
  // setjmp returns 0 the first time and 1 when ResetSystem jumps back, which skips Body. Before is
  // not changed after this point, so its value is still valid after the jump.
  if (setjmp(ResetJump) == 0) {
    Body();
  }
  // Switched off on both ways out: a later jump would land in a frame that no longer exists.
  Jumping = false;
  return Resets.size() > Before;
}

} // namespace capfake
