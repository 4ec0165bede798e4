// The volume tree: deep copies (so a boot works on its own copy), lookups and additions by path.
#include "platform/protocols/file_system/volume_image.h"

#include "common/firmware_services/protocols/simple_file_system.h"

namespace emu {
namespace {

// Keeps a volume's files as a tree that is copied whole, searched by name and extended by path.
// Children are owned through shared pointers while Parent is a raw pointer upwards, so there is no
// ownership cycle, and a copy must point at its own new parent, which is why CopyTree passes
// Copy.get() down. Path operations go through SplitPath and then FindChild, one component at a
// time from the root. AddFile builds on AddDirectory for everything above the leaf.
std::shared_ptr<FileNode> CopyTree(const FileNode& Source, FileNode* Parent) {
  auto Copy = std::make_shared<FileNode>();
  Copy->Name = Source.Name;
  Copy->Attributes = Source.Attributes;
  Copy->Data = Source.Data;
  Copy->Parent = Parent;
  for (const auto& Child : Source.Children) {
    Copy->Children.push_back(CopyTree(*Child, Copy.get()));
  }
  return Copy;
}

// Sums the exact data sizes down the tree; names, attributes and cluster rounding add nothing, so
// a tree of empty files uses 0 bytes.
uint64_t TreeBytes(const FileNode& Node) {
  uint64_t Bytes = Node.Data.size();
  for (const auto& Child : Node.Children) {
    Bytes += TreeBytes(*Child);
  }
  return Bytes;
}

// Covers a to z and the Latin-1 letters, whose capitals lie 0x20 lower: 0xE9 becomes 0xC9. 0xF7 is
// the division sign, not a letter, and 0xFF stays as it is because its capital lies outside
// Latin-1.
char16_t Fold(char16_t Character) {
  if ((Character >= u'a' && Character <= u'z') ||
      (Character >= 0xE0 && Character <= 0xFE && Character != 0xF7)) {
    return static_cast<char16_t>(Character - 0x20);
  }
  return Character;
}

} // namespace

bool FileNode::IsDirectory() const {
  return (Attributes & EFI_FILE_DIRECTORY) != 0;
}

VolumeImage::VolumeImage() : mRoot(std::make_shared<FileNode>()) {
  mRoot->Attributes = EFI_FILE_DIRECTORY;
}

// Copying mRoot itself would make both volumes share one tree, and writes to one would show in the
// other.
VolumeImage::VolumeImage(const VolumeImage& Other)
    : Name(Other.Name), WriteProtected(Other.WriteProtected), Capacity(Other.Capacity),
      mRoot(CopyTree(*Other.mRoot, nullptr)) {}

VolumeImage& VolumeImage::operator=(const VolumeImage& Other) {
  // Without this test, assigning a volume to itself would rebuild the tree and release nodes that
  // callers still point to.
  if (this != &Other) {
    Name = Other.Name;
    WriteProtected = Other.WriteProtected;
    Capacity = Other.Capacity;
    mRoot = CopyTree(*Other.mRoot, nullptr);
  }
  return *this;
}

uint64_t VolumeImage::UsedBytes() const {
  return TreeBytes(*mRoot);
}

bool SameFileName(std::u16string_view Left, std::u16string_view Right) {
  if (Left.size() != Right.size()) {
    return false;
  }
  for (size_t I = 0; I < Left.size(); I++) {
    if (Fold(Left[I]) != Fold(Right[I])) {
      return false;
    }
  }
  return true;
}

std::shared_ptr<FileNode> FindChild(const FileNode& Directory, std::u16string_view Name) {
  for (const auto& Child : Directory.Children) {
    if (SameFileName(Child->Name, Name)) {
      return Child;
    }
  }
  return nullptr;
}

// For "\EFI\a.cap" the leading backslash yields an empty piece that is dropped, then "EFI" and
// "a.cap" follow. When Start equals the size, the last round adds nothing and moves Start past the
// end. "." and ".." get no special meaning here.
std::vector<std::u16string> SplitPath(std::u16string_view Path) {
  std::vector<std::u16string> Parts;
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find(u'\\', Start);
    if (End == std::u16string_view::npos) {
      End = Path.size();
    }
    if (End > Start) {
      Parts.emplace_back(Path.substr(Start, End - Start));
    }
    Start = End + 1;
  }
  return Parts;
}

// The root's text already ends in a backslash, so none is added below it: "\" gives "\EFI", which
// gives "\EFI\a.cap". A named node without a parent yields its bare name.
std::u16string PathOf(const FileNode& Node) {
  if (Node.Parent == nullptr) {
    return Node.Name.empty() ? u"\\" : Node.Name;
  }
  std::u16string Above = PathOf(*Node.Parent);
  return (Above == u"\\" ? Above : Above + u"\\") + Node.Name;
}

// An empty path means the root. The attributes are merged into the last directory only; those
// created on the way get just the directory bit. A file in the way can only be met before the
// first missing component, so a null result leaves the tree unchanged.
FileNode* VolumeImage::AddDirectory(std::u16string_view Path, uint64_t Attributes) {
  FileNode* Current = mRoot.get();
  for (const auto& Part : SplitPath(Path)) {
    auto Child = FindChild(*Current, Part);
    if (Child == nullptr) {
      Child = std::make_shared<FileNode>();
      Child->Name = Part;
      Child->Attributes = EFI_FILE_DIRECTORY;
      Child->Parent = Current;
      Current->Children.push_back(Child);
    } else if (!Child->IsDirectory()) {
      return nullptr;
    }
    Current = Child.get();
  }
  Current->Attributes |= Attributes | EFI_FILE_DIRECTORY;
  return Current;
}

FileNode* VolumeImage::AddFile(std::u16string_view Path, std::vector<uint8_t> Data,
                               uint64_t Attributes) {
  auto Parts = SplitPath(Path);
  if (Parts.empty()) {
    return nullptr;
  }
  std::u16string Leaf = Parts.back();
  Parts.pop_back();
  std::u16string DirectoryPath;
  for (const auto& Part : Parts) {
    DirectoryPath += u"\\" + Part;
  }
  FileNode* Directory = AddDirectory(DirectoryPath);
  if (Directory == nullptr) {
    return nullptr;
  }
  auto File = FindChild(*Directory, Leaf);
  if (File != nullptr && File->IsDirectory()) {
    return nullptr;
  }
  // An existing node is reused rather than replaced, so holders of it see the new data, and the
  // name keeps its first spelling. The attributes, by contrast, are overwritten.
  if (File == nullptr) {
    File = std::make_shared<FileNode>();
    File->Name = Leaf;
    File->Parent = Directory;
    Directory->Children.push_back(File);
  }
  File->Data = std::move(Data);
  File->Attributes = Attributes & ~EFI_FILE_DIRECTORY;
  return File.get();
}

FileNode* VolumeImage::Find(std::u16string_view Path) const {
  FileNode* Current = mRoot.get();
  for (const auto& Part : SplitPath(Path)) {
    auto Child = Current->IsDirectory() ? FindChild(*Current, Part) : nullptr;
    if (Child == nullptr) {
      return nullptr;
    }
    // The raw pointer outlives Child because the parent's Children list still owns the node.
    Current = Child.get();
  }
  return Current;
}

} // namespace emu
