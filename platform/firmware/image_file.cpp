// The file of a LoadImage device path: the volume found with LocateDevicePath, the file-path
// nodes after it joined into one name (each node bounded by its own length), the file opened
// read-only and read in pieces, at most 16 MiB.
#include "platform/firmware/image_file.h"

#include "common/firmware_services/protocols/simple_file_system.h"
#include "platform/firmware/core.h"

#include <cstring>

namespace emu {
namespace {

// Turns a device path into the bytes and names of an image file. ReadImageFile finds the volume,
// JoinFilePath turns the remaining nodes into a file name, and the file is then opened and read
// piece by piece. These limits bound the path walk and the read, so neither a path without an end
// node nor an endless file keeps the loops running.
constexpr size_t kMaxPathBytes = 4096;
constexpr size_t kMaxImageBytes = 16u * 1024 * 1024;
constexpr UINTN kPiece = 64 * 1024;

uint16_t NodeLength(const EFI_DEVICE_PATH_PROTOCOL* Node) {
  // The length is two separate bytes, low byte first: 0x2C, 0x01 gives 0x012C, or 300.
  return static_cast<uint16_t>(Node->Length[0] | (Node->Length[1] << 8));
}

// The file-path nodes from Node to the end node, as one path, and their bytes.
bool JoinFilePath(const EFI_DEVICE_PATH_PROTOCOL* Node, std::u16string* Name,
                  std::vector<uint8_t>* Bytes) {
  const auto* Cursor = reinterpret_cast<const uint8_t*>(Node);
  size_t Walked = 0;
  while (true) {
    const auto* Header = reinterpret_cast<const EFI_DEVICE_PATH_PROTOCOL*>(Cursor + Walked);
    const uint16_t Length = NodeLength(Header);
    // A node shorter than its own header is refused; a length of 0 would keep the walk on the same
    // node forever.
    if (Length < sizeof(EFI_DEVICE_PATH_PROTOCOL) || Walked + Length > kMaxPathBytes) {
      return false;
    }
    if (Header->Type == END_DEVICE_PATH_TYPE) {
      // The copy includes the end node, so the bytes form a complete device path. A path with no
      // name text before the end node fails.
      Bytes->assign(Cursor, Cursor + Walked + Length);
      return !Name->empty();
    }
    if (Header->Type != MEDIA_DEVICE_PATH || Header->SubType != MEDIA_FILEPATH_DP) {
      return false;
    }
    const size_t Chars = (Length - sizeof(EFI_DEVICE_PATH_PROTOCOL)) / sizeof(char16_t);
    std::u16string Part(Chars, u'\0');
    std::memcpy(Part.data(), Cursor + Walked + sizeof(EFI_DEVICE_PATH_PROTOCOL),
                Chars * sizeof(char16_t));
    // Cuts the text at its first null character. The string supplies a terminator of its own, so a
    // node without one stays bounded by Chars.
    Part.resize(std::char_traits<char16_t>::length(Part.c_str()));
    // A separator goes in only when neither side has one: "\EFI" and "a.efi" join to "\EFI\a.efi".
    if (!Name->empty() && Name->back() != u'\\' && !Part.empty() && Part.front() != u'\\') {
      *Name += u'\\';
    }
    *Name += Part;
    Walked += Length;
  }
}

std::string Narrow(const std::u16string& Text) {
  std::string Out;
  for (const char16_t Char : Text) {
    Out += Char < 0x80 ? static_cast<char>(Char) : '?';
  }
  return Out;
}

} // namespace

EFI_STATUS ReadImageFile(Core& Core, const EFI_DEVICE_PATH_PROTOCOL* Path, ImageFile* Out) {
  // LocateDevicePath moves this pointer past the part that matched the volume, leaving it at the
  // first file-path node.
  auto* Remaining = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(Path);
  EFI_HANDLE Device = nullptr;
  if (EFI_ERROR(Core.Protocols.LocateDevicePath(&EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID, &Remaining,
                                                &Device))) {
    return EFI_NOT_FOUND;
  }
  std::u16string Name;
  if (!JoinFilePath(Remaining, &Name, &Out->FilePath)) {
    return EFI_INVALID_PARAMETER;
  }
  void* Interface = nullptr;
  if (EFI_ERROR(Core.Protocols.HandleProtocol(Device, &EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID,
                                              &Interface))) {
    return EFI_NOT_FOUND;
  }
  auto* FileSystem = static_cast<EFI_SIMPLE_FILE_SYSTEM_PROTOCOL*>(Interface);
  EFI_FILE_PROTOCOL* Root = nullptr;
  EFI_STATUS Status = FileSystem->OpenVolume(FileSystem, &Root);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  EFI_FILE_PROTOCOL* File = nullptr;
  Status = Root->Open(Root, &File, Name.c_str(), EFI_FILE_MODE_READ, 0);
  // Closed before the status is looked at, so the root is released whether or not the open worked;
  // an opened file stays usable without it.
  Root->Close(Root);
  if (EFI_ERROR(Status)) {
    return EFI_NOT_FOUND;
  }
  std::vector<uint8_t> Bytes;
  while (true) {
    const size_t Had = Bytes.size();
    Bytes.resize(Had + kPiece);
    // Read overwrites Size with the count it delivered, so it is set anew for each piece.
    UINTN Size = kPiece;
    Status = File->Read(File, &Size, Bytes.data() + Had);
    Bytes.resize(Had + (EFI_ERROR(Status) ? 0 : std::min<UINTN>(Size, kPiece)));
    // A short read does not end the loop; only a read of 0 bytes marks the end of the file.
    // Exactly 16 MiB still passes, as the limit must be exceeded.
    if (EFI_ERROR(Status) || Size == 0 || Bytes.size() > kMaxImageBytes) {
      break;
    }
  }
  File->Close(File);
  if (EFI_ERROR(Status)) {
    return Status;
  }
  if (Bytes.size() > kMaxImageBytes) {
    return EFI_OUT_OF_RESOURCES;
  }
  const std::string Text = Narrow(Name);
  const size_t Slash = Text.find_last_of('\\');
  std::string Base = Slash == std::string::npos ? Text : Text.substr(Slash + 1);
  // The name stops at the first dot, so "\EFI\a.b.efi" gives "a".
  Out->Name = Base.substr(0, Base.find('.'));
  Out->PathText = Text;
  Out->Bytes = std::move(Bytes);
  Out->Device = Device;
  return EFI_SUCCESS;
}

} // namespace emu
