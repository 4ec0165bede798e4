// The members of the file protocol and OpenVolume. A handle is trusted only while it is open:
// a closed or foreign This is refused. Names resolve from the handle's directory (a file's own
// directory), "\" from the root, with "." and ".." as FAT keeps them.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "platform/machine/text.h"
#include "platform/protocols/file_system/file_system_protocol.h"
#include "platform/text/efi_text.h"

namespace emu {
namespace {

using OpenFile = FileSystemProtocol::OpenFile;

// The highest task priority level at which the members in this file may be called; Enter, Close
// and OpenVolume hand it to the environment before they do their work.
constexpr EFI_TPL kFileTpl = TPL_CALLBACK;
// The allocation unit behind the PhysicalSize that InfoOf reports. Write does not round to it: it
// counts a file's growth in bytes.
constexpr uint64_t kClusterBytes = 4096;
// Open refuses a call with a bit outside this mask, even when the file exists and the attributes
// would not be used.
constexpr uint64_t kValidAttributes =
    EFI_FILE_READ_ONLY | EFI_FILE_HIDDEN | EFI_FILE_SYSTEM | EFI_FILE_DIRECTORY | EFI_FILE_ARCHIVE;

// Every open handle of every volume, so that a stale or foreign This is refused; runners on
// several threads share it.
std::mutex gLiveLock;
// Built on first use, so it does not depend on the order in which static objects are initialized.
// Callers hold gLiveLock for as long as they use the reference.
std::set<const void*>& LiveFiles() {
  static std::set<const void*> Live;
  return Live;
}
// NewHandle marks a handle before its address reaches a driver; Forget and the destructor unmark
// it before its memory is freed.
void MarkLive(const void* Handle, bool Open) {
  std::lock_guard<std::mutex> Hold(gLiveLock);
  if (Open) {
    LiveFiles().insert(Handle);
  } else {
    LiveFiles().erase(Handle);
  }
}

// The address is looked up before anything behind it is read, so an unknown pointer gives null and
// is not dereferenced. The cast holds because Protocol is the first member of OpenFile and shares
// its address. The lock covers the lookup alone.
OpenFile* Live(EFI_FILE_PROTOCOL* This) {
  std::lock_guard<std::mutex> Hold(gLiveLock);
  return LiveFiles().count(This) != 0 ? reinterpret_cast<OpenFile*>(This) : nullptr;
}

// A NUL-terminated UCS-2 name of at most 32767 characters, read from driver memory.
bool ReadName(const CHAR16* Name, std::u16string* Out) {
  if (Name == nullptr) {
    return false;
  }
  // Index 32767 is the last one read and can only hold the terminator of an accepted name. A
  // longer run of characters gives false and leaves Out as it was.
  for (size_t I = 0; I < 32768; I++) {
    if (Name[I] == 0) {
      Out->assign(reinterpret_cast<const char16_t*>(Name), I);
      return true;
    }
  }
  return false;
}

// The EFI_FILE_INFO record of a node under the name it is listed with.
std::vector<uint8_t> InfoOf(const FileNode& Node, std::u16string_view Name) {
  // One character more than the name is reserved for the NUL, which the zero fill supplies. For
  // "a.txt" that makes (5 + 1) * 2 = 12 bytes after the fixed part.
  std::vector<uint8_t> Record(SIZE_OF_EFI_FILE_INFO + (Name.size() + 1) * sizeof(CHAR16), 0);
  EFI_FILE_INFO Info{};
  Info.Size = Record.size();
  Info.FileSize = Node.IsDirectory() ? 0 : Node.Data.size();
  // Rounds up to whole clusters: 0 bytes stay 0, 1 byte gives 4096, and 5000 bytes give 9095 /
  // 4096 = 2 clusters, or 8192.
  Info.PhysicalSize = (Info.FileSize + kClusterBytes - 1) / kClusterBytes * kClusterBytes;
  // The three times are one constant, so a record depends only on the node and the name it is
  // listed under.
  Info.CreateTime = Info.LastAccessTime = Info.ModificationTime =
      EFI_TIME{2026, 1, 1, 0, 0, 0, 0, 0, 0x07FF, 0, 0};
  Info.Attribute = Node.Attributes;
  // The struct ends in a placeholder for the name, so only its fixed part is copied and the real
  // name goes right behind it.
  std::memcpy(Record.data(), &Info, SIZE_OF_EFI_FILE_INFO);
  std::memcpy(Record.data() + SIZE_OF_EFI_FILE_INFO, Name.data(), Name.size() * sizeof(CHAR16));
  return Record;
}

// Entry Position of a directory's listing: "." and ".." below the root (FAT's root has neither),
// then the entries in the order they were made; false past the end. Found by position, so that
// reading a large directory entry by entry stays linear.
bool ListingEntry(const FileNode& Directory, uint64_t Position, const FileNode** Node,
                  std::u16string_view* Name) {
  // Shifts positions into Children. In a subdirectory with 3 children, positions 0 and 1 are the
  // dots, 2 to 4 are Children[0] to Children[2], and 5 ends the listing; in the root, position 0
  // is already Children[0].
  const uint64_t Dots = Directory.Parent != nullptr ? 2 : 0;
  if (Position < Dots) {
    *Node = Position == 0 ? &Directory : Directory.Parent;
    *Name = Position == 0 ? u"." : u"..";
    return true;
  }
  if (Position - Dots >= Directory.Children.size()) {
    return false;
  }
  *Node = Directory.Children[Position - Dots].get();
  *Name = (*Node)->Name;
  return true;
}

// Parent is a plain pointer, but a handle needs shared ownership of its node. The owning pointer
// is found by searching the parent's Children; the root is in no such list and comes from the
// volume.
std::shared_ptr<FileNode> SharedOf(const FileNode* Node, const VolumeImage& Volume) {
  if (Node->Parent == nullptr) {
    return Volume.RootNode();
  }
  for (const auto& Child : Node->Parent->Children) {
    if (Child.get() == Node) {
      return Child;
    }
  }
  return nullptr;
}

} // namespace

// The functions behind the file protocol table, in one struct so that a single friend declaration
// opens FileSystemProtocol's private members to them. The table functions look This up with Live,
// pass the environment's rules, and only then act on the node.
struct FileMembers {
  // Opens a member under the firmware's rules; fault rules can aim at the volume by its name and
  // at the file by its name (the last component of the path). A call the rules or the fault plan
  // refuse is noted too, so that the volume's call list shows an injected failure where it struck:
  // the name being opened, else the handle's file.
  static std::optional<EFI_STATUS> Enter(OpenFile* File, const char* Service,
                                         std::u16string_view Name = {}) {
    // Taken before Name is replaced below, because the note shows a name that was passed in as it
    // stands, but the node's full path when there was none.
    const bool Named = !Name.empty();
    if (Name.empty()) {
      Name = File->Node->Name; // a view of the node's own name, which outlives the call
    }
    if (Name.empty()) {
      Name = u"\\"; // the root
    }
    // Fault rules match one component, so "\EFI\BOOT\a.efi" is aimed at as "a.efi". A name that
    // splits into nothing is passed whole.
    const std::vector<std::u16string> Parts = SplitPath(Name);
    auto Refused = File->Owner->mEnvironment.EnterAimed(
        Service, File->Owner->mVolume.Name, Utf8(Parts.empty() ? Name : Parts.back()), kFileTpl);
    // EFI_ABORTED goes back without a note. Other refusals are traced here, so callers return the
    // status without tracing it again.
    if (Refused && *Refused != EFI_ABORTED) {
      Note(File, Service, (Named ? Utf8(Name) : Utf8(PathOf(*File->Node))) + " (refused)",
           *Refused);
    }
    return Refused;
  }
  // Gives back the status it was passed, so that a member can trace and return in one statement.
  // It reads File->Owner, so it must run before the handle is forgotten.
  static EFI_STATUS Note(OpenFile* File, const char* Service, const std::string& Detail,
                         EFI_STATUS Status) {
    File->Owner->mEnvironment.Note(Service, File->Owner->mVolume.Name + " " + Detail, Status);
    return Status;
  }
  // Asks the volume at the time of the call, so a handle opened earlier follows the volume's
  // present setting.
  static bool Protected(OpenFile* File) { return File->Owner->mVolume.WriteProtected; }

  // Follows the name component by component, creates at most the last one, and opens a new handle
  // with its own position on the node it reaches. The handle passed in stays open and keeps its
  // position.
  static EFI_STATUS EFIAPI Open(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                                const CHAR16* FileName, UINT64 OpenMode, UINT64 Attributes) {
    OpenFile* File = Live(This);
    if (File == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    std::u16string Name;
    // A null or unterminated name is not refused yet: the environment's rules come first, with "\"
    // in place of the name, and the bad name is reported after them.
    const bool NameRead = ReadName(FileName, &Name);
    if (auto Refused = Enter(File, "File.Open",
                             NameRead ? std::u16string_view(Name) : std::u16string_view(u"\\"))) {
      return *Refused;
    }
    if (NewHandle == nullptr || !NameRead) {
      return Note(File, "File.Open", "(bad name)", EFI_INVALID_PARAMETER);
    }
    *NewHandle = nullptr;
    std::string Shown = Utf8(Name);
    // Writing needs reading, and creating needs both; other combinations of the mode bits are
    // refused.
    bool Valid = OpenMode == EFI_FILE_MODE_READ ||
                 OpenMode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE) ||
                 OpenMode == (EFI_FILE_MODE_READ | EFI_FILE_MODE_WRITE | EFI_FILE_MODE_CREATE);
    if (!Valid || (Attributes & ~kValidAttributes) != 0) {
      return Note(File, "File.Open", Shown, EFI_INVALID_PARAMETER);
    }
    bool Write = (OpenMode & EFI_FILE_MODE_WRITE) != 0;
    // Walk from the root or from the handle's directory.
    std::shared_ptr<FileNode> Current =
        !Name.empty() && Name[0] == u'\\' ? File->Owner->mVolume.RootNode()
        : File->Node->IsDirectory()       ? File->Node
                                          : SharedOf(File->Node->Parent, File->Owner->mVolume);
    if (Current == nullptr) {
      return Note(File, "File.Open", Shown, EFI_NOT_FOUND); // the handle's file was deleted
    }
    auto Parts = SplitPath(Name);
    // Only the last component may be missing. Creating "\a\b\c" when "a" has no "b" fails at I =
    // 1, since I + 1 = 2 is not 3; when just "c" is missing, it is made at I = 2.
    for (size_t I = 0; I < Parts.size(); I++) {
      const auto& Part = Parts[I];
      if (Part == u".") {
        continue;
      }
      if (Part == u"..") {
        // The root has no parent, so ".." fails there instead of staying in the root.
        if (Current->Parent == nullptr) {
          return Note(File, "File.Open", Shown, EFI_NOT_FOUND);
        }
        Current = SharedOf(Current->Parent, File->Owner->mVolume);
        continue;
      }
      if (!Current->IsDirectory()) {
        return Note(File, "File.Open", Shown, EFI_NOT_FOUND);
      }
      auto Child = FindChild(*Current, Part);
      if (Child == nullptr) {
        bool Last = I + 1 == Parts.size();
        if (!Last || (OpenMode & EFI_FILE_MODE_CREATE) == 0) {
          return Note(File, "File.Open", Shown, EFI_NOT_FOUND);
        }
        if (Protected(File)) {
          return Note(File, "File.Open", Shown + " create", EFI_WRITE_PROTECTED);
        }
        // The limit counts UTF-16 units and applies only to a name about to be created.
        if (Part.size() > 255) {
          return Note(File, "File.Open", Shown + " create", EFI_INVALID_PARAMETER);
        }
        Child = std::make_shared<FileNode>();
        Child->Name = Part;
        // A new file gets the archive bit, so Attributes 0 becomes EFI_FILE_ARCHIVE; a new
        // directory keeps what was passed. A node that already exists keeps its own attributes.
        Child->Attributes = Attributes | ((Attributes & EFI_FILE_DIRECTORY) ? 0 : EFI_FILE_ARCHIVE);
        // A plain back pointer: the parent owns the child through Children, and shared ownership
        // in both directions would keep the two alive for good.
        Child->Parent = Current.get();
        Current->Children.push_back(Child);
        Shown += " created";
      }
      Current = Child;
    }
    // Creation on a protected volume has already returned above, so this stops write access to
    // nodes that exist.
    if (Write && Protected(File)) {
      return Note(File, "File.Open", Shown + " for writing", EFI_WRITE_PROTECTED);
    }
    if (Write && (Current->Attributes & EFI_FILE_READ_ONLY) != 0) {
      return Note(File, "File.Open", Shown + " for writing", EFI_ACCESS_DENIED);
    }
    *NewHandle = &File->Owner->NewHandle(Current, Write)->Protocol;
    return Note(File, "File.Open", Shown + (Write ? " read/write" : " read"), EFI_SUCCESS);
  }

  // On success the OpenFile is freed and the driver's pointer is no longer valid; a refusal leaves
  // the handle open. The node itself stays in the volume.
  static EFI_STATUS EFIAPI Close(EFI_FILE_PROTOCOL* This) {
    OpenFile* File = Live(This);
    if (File == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    // Close cannot fail: the rules apply, the fault plan does not.
    FileSystemProtocol* Owner = File->Owner;
    if (auto Refused = Owner->mEnvironment.Enter("File.Close", kFileTpl, false)) {
      return *Refused;
    }
    Owner->Forget(File);
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI Delete(EFI_FILE_PROTOCOL* This) {
    OpenFile* File = Live(This);
    if (File == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    FileSystemProtocol* Owner = File->Owner;
    if (auto Refused = Enter(File, "File.Delete")) {
      // Delete closes the handle whatever its outcome, an injected failure included; the file
      // stays.
      if (!Owner->mEnvironment.Exited()) {
        Owner->Forget(File);
      }
      return *Refused;
    }
    // The path is taken while Parent still ties the node to the tree; the unlinking below clears
    // that pointer.
    std::string Shown = Utf8(PathOf(*File->Node));
    FileNode* Parent = File->Node->Parent;
    // The volume must be writable, the handle opened for writing, the node not the root, and a
    // directory empty. If one of these fails, the caller gets a warning status, not an error.
    bool Deletable =
        !Protected(File) && File->Writable && Parent != nullptr && File->Node->Children.empty();
    EFI_STATUS Status = EFI_WARN_DELETE_FAILURE;
    if (Deletable) {
      auto& Siblings = Parent->Children;
      // This ends the tree's ownership only. Other handles open on the node hold it through their
      // own shared pointers and can still read its data.
      Siblings.erase(std::remove(Siblings.begin(), Siblings.end(), File->Node), Siblings.end());
      File->Node->Parent = nullptr;
      Status = EFI_SUCCESS;
    }
    // Traced before Forget frees File; after that only the local Status is used.
    Note(File, "File.Delete", Shown, Status);
    Owner->Forget(File); // Delete closes the handle whatever the outcome
    return Status;
  }

  // A directory gives one EFI_FILE_INFO record per call, a file the bytes left up to the size
  // asked for. Position moves only when the read succeeds.
  static EFI_STATUS EFIAPI Read(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer) {
    OpenFile* File = Live(This);
    if (File == nullptr || BufferSize == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.Read")) {
      return *Refused;
    }
    std::string Shown = Utf8(PathOf(*File->Node));
    if (File->Node->IsDirectory()) {
      const FileNode* Node = nullptr;
      std::u16string_view Name;
      // The end is told by size 0 with EFI_SUCCESS. Position stays, so the next call looks at the
      // same place again.
      if (!ListingEntry(*File->Node, File->Position, &Node, &Name)) {
        *BufferSize = 0;
        return Note(File, "File.Read", Shown + " end of directory", EFI_SUCCESS);
      }
      auto Record = InfoOf(*Node, Name);
      // Position is left alone, so a retry with the reported size gets this same entry instead of
      // skipping it.
      if (*BufferSize < Record.size() || Buffer == nullptr) {
        *BufferSize = Record.size();
        return Note(File, "File.Read", Shown + Text(" entry needs %zu bytes", Record.size()),
                    EFI_BUFFER_TOO_SMALL);
      }
      std::memcpy(Buffer, Record.data(), Record.size());
      *BufferSize = Record.size();
      File->Position++;
      return Note(File, "File.Read", Shown + " entry " + Utf8(Name), EFI_SUCCESS);
    }
    const auto& Data = File->Node->Data;
    // Only a position beyond the end is an error; exactly at the end the read succeeds with 0
    // bytes. The check also keeps the subtraction below from wrapping.
    if (File->Position > Data.size()) {
      return Note(File, "File.Read", Shown + " past its end", EFI_DEVICE_ERROR);
    }
    // With 100 bytes of data, Position 90 and 32 bytes asked for, Count is 10 and Position becomes
    // 100.
    size_t Count = std::min<uint64_t>(*BufferSize, Data.size() - File->Position);
    if (Count != 0 && Buffer == nullptr) {
      return Note(File, "File.Read", Shown, EFI_INVALID_PARAMETER);
    }
    // The buffer may be null when there is nothing to copy, and memcpy must not be given a null
    // pointer even for 0 bytes.
    if (Count != 0) {
      std::memcpy(Buffer, Data.data() + File->Position, Count);
    }
    File->Position += Count;
    *BufferSize = Count;
    return Note(File, "File.Read", Shown + Text(" %zu bytes", Count), EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI Write(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, const VOID* Buffer) {
    OpenFile* File = Live(This);
    if (File == nullptr || BufferSize == nullptr || (*BufferSize != 0 && Buffer == nullptr)) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.Write")) {
      return *Refused;
    }
    // Built before a full volume sets the size to 0, so the trace shows the size that was asked
    // for.
    std::string Shown = Utf8(PathOf(*File->Node)) +
                        Text(" %llu bytes", static_cast<unsigned long long>(*BufferSize));
    if (File->Node->IsDirectory()) {
      return Note(File, "File.Write", Shown, EFI_UNSUPPORTED);
    }
    if (Protected(File)) {
      return Note(File, "File.Write", Shown, EFI_WRITE_PROTECTED);
    }
    if (!File->Writable) {
      return Note(File, "File.Write", Shown, EFI_ACCESS_DENIED);
    }
    auto& Data = File->Node->Data;
    uint64_t End = File->Position + *BufferSize;
    // Only bytes past the present end count. With 100 bytes of data, 30 bytes written at 90 give
    // End 120 and Growth 20; overwriting inside the file gives 0 and works on a full volume too.
    uint64_t Growth = End > Data.size() ? End - Data.size() : 0;
    const VolumeImage& Volume = File->Owner->mVolume;
    // A write that does not fit is refused whole: data and Position stay as they were. Filling the
    // volume exactly to Capacity is allowed.
    if (Growth > 0 && Volume.UsedBytes() + Growth > Volume.Capacity) {
      *BufferSize = 0;
      return Note(File, "File.Write", Shown, EFI_VOLUME_FULL);
    }
    // Zeros fill a gap left by SetPosition: 5 bytes written at 10 into a 4-byte file resize it to
    // 15, with bytes 4 to 9 zero.
    if (End > Data.size()) {
      Data.resize(End, 0);
    }
    if (*BufferSize != 0) {
      std::memcpy(Data.data() + File->Position, Buffer, *BufferSize);
    }
    File->Position = End;
    File->Node->Attributes |= EFI_FILE_ARCHIVE;
    return Note(File, "File.Write", Shown, EFI_SUCCESS);
  }

  static EFI_STATUS EFIAPI GetPosition(EFI_FILE_PROTOCOL* This, UINT64* Position) {
    OpenFile* File = Live(This);
    if (File == nullptr || Position == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.GetPosition")) {
      return *Refused;
    }
    if (File->Node->IsDirectory()) {
      return EFI_UNSUPPORTED;
    }
    *Position = File->Position;
    return EFI_SUCCESS;
  }

  static EFI_STATUS EFIAPI SetPosition(EFI_FILE_PROTOCOL* This, UINT64 Position) {
    OpenFile* File = Live(This);
    if (File == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.SetPosition")) {
      return *Refused;
    }
    if (File->Node->IsDirectory()) {
      if (Position != 0) {
        return EFI_UNSUPPORTED; // a directory can only be rewound
      }
      File->Position = 0;
      return EFI_SUCCESS;
    }
    // All ones is the request for the end of the file. Other values are not held to the file's
    // size: beyond the end, Read fails and Write fills the gap.
    File->Position = Position == ~UINT64{0} ? File->Node->Data.size() : Position;
    return EFI_SUCCESS;
  }

  // A caller can ask for the needed size first, with size 0 or a null buffer, and then call again
  // with a buffer that large.
  static EFI_STATUS EFIAPI GetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID* InformationType,
                                   UINTN* BufferSize, VOID* Buffer) {
    OpenFile* File = Live(This);
    if (File == nullptr || InformationType == nullptr || BufferSize == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.GetInfo")) {
      return *Refused;
    }
    if (std::memcmp(InformationType, &EFI_FILE_INFO_ID, sizeof(EFI_GUID)) != 0) {
      return EFI_UNSUPPORTED;
    }
    // Uses the node's own name, whereas Read may list the same node as "." or "..".
    auto Record = InfoOf(*File->Node, File->Node->Name);
    if (*BufferSize < Record.size() || Buffer == nullptr) {
      *BufferSize = Record.size();
      return EFI_BUFFER_TOO_SMALL;
    }
    std::memcpy(Buffer, Record.data(), Record.size());
    *BufferSize = Record.size();
    return EFI_SUCCESS;
  }

  // The type and the buffer are ignored, so a file cannot be renamed, resized or given other
  // attributes this way.
  static EFI_STATUS EFIAPI SetInfo(EFI_FILE_PROTOCOL* This, const EFI_GUID*, UINTN, VOID*) {
    OpenFile* File = Live(This);
    if (File == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.SetInfo")) {
      return *Refused;
    }
    return Note(File, "File.SetInfo", Utf8(PathOf(*File->Node)), EFI_UNSUPPORTED);
  }

  // Write changes the node's data at once, so there is nothing left to write out; the answer
  // depends only on the volume's protection and the handle's mode.
  static EFI_STATUS EFIAPI Flush(EFI_FILE_PROTOCOL* This) {
    OpenFile* File = Live(This);
    if (File == nullptr) {
      return EFI_INVALID_PARAMETER;
    }
    if (auto Refused = Enter(File, "File.Flush")) {
      return *Refused;
    }
    if (Protected(File)) {
      return EFI_WRITE_PROTECTED;
    }
    return File->Writable ? EFI_SUCCESS : EFI_ACCESS_DENIED;
  }
};

// The volume is held by reference and must outlive this object. Owner lets the static OpenVolume
// find its way back from This.
FileSystemProtocol::FileSystemProtocol(ProtocolEnvironment Environment, VolumeImage& Volume)
    : mEnvironment(std::move(Environment)), mVolume(Volume) {
  mInterface.Protocol.Revision = 0x00010000;
  mInterface.Protocol.OpenVolume = OpenVolume;
  mInterface.Owner = this;
}

// The OpenFile objects are freed after this body, when mHandles is destroyed, so their addresses
// leave the set first.
FileSystemProtocol::~FileSystemProtocol() {
  for (const auto& Handle : mHandles) {
    MarkLive(Handle.get(), false);
  }
}

// Drivers keep the address of the OpenFile, which stays put when mHandles grows because the vector
// holds only pointers to it.
FileSystemProtocol::OpenFile* FileSystemProtocol::NewHandle(std::shared_ptr<FileNode> Node,
                                                            bool Writable) {
  auto File = std::make_unique<OpenFile>();
  File->Protocol = EFI_FILE_PROTOCOL{0x00010000,
                                     FileMembers::Open,
                                     FileMembers::Close,
                                     FileMembers::Delete,
                                     FileMembers::Read,
                                     FileMembers::Write,
                                     FileMembers::GetPosition,
                                     FileMembers::SetPosition,
                                     FileMembers::GetInfo,
                                     FileMembers::SetInfo,
                                     FileMembers::Flush};
  File->Owner = this;
  File->Node = std::move(Node);
  File->Writable = Writable;
  OpenFile* Raw = File.get();
  MarkLive(Raw, true);
  mHandles.push_back(std::move(File));
  return Raw;
}

// Erasing the entry destroys the OpenFile, so callers must not touch Handle afterwards.
void FileSystemProtocol::Forget(OpenFile* Handle) {
  MarkLive(Handle, false);
  std::erase_if(mHandles, [Handle](const auto& Open) { return Open.get() == Handle; });
}

// Each successful call opens a separate root handle, to be closed on its own. The cast relies on
// Protocol being the first member of VolumeInterface.
EFI_STATUS EFIAPI FileSystemProtocol::OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                                 EFI_FILE_PROTOCOL** Root) {
  if (This == nullptr || Root == nullptr) {
    return EFI_INVALID_PARAMETER;
  }
  FileSystemProtocol* Self = reinterpret_cast<VolumeInterface*>(This)->Owner;
  if (auto Refused = Self->mEnvironment.EnterAimed("FileSystem.OpenVolume", Self->mVolume.Name, {},
                                                   kFileTpl)) {
    if (*Refused != EFI_ABORTED) {
      Self->mEnvironment.Note("FileSystem.OpenVolume", Self->mVolume.Name + " (refused)", *Refused);
    }
    return *Refused;
  }
  // The root is opened for writing too, so that files can be created in it.
  *Root = &Self->NewHandle(Self->mVolume.RootNode(), true)->Protocol;
  Self->mEnvironment.Note("FileSystem.OpenVolume", Self->mVolume.Name, EFI_SUCCESS);
  return EFI_SUCCESS;
}

} // namespace emu
