// The contents of one emulated volume: a FAT-like tree of files and directories with attributes,
// case-insensitive names, a capacity and a write-protect switch. Plain data, so that a boot
// runner can keep it from boot to boot; the file protocol works on it in place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace emu {

struct FileNode {
  std::u16string Name; // empty for the root directory
  uint64_t Attributes = 0;
  std::vector<uint8_t> Data;                       // files only
  std::vector<std::shared_ptr<FileNode>> Children; // directories only, in creation order
  FileNode* Parent = nullptr;                      // null for the root and for deleted nodes

  bool IsDirectory() const;
};

class VolumeImage {
public:
  VolumeImage();
  VolumeImage(const VolumeImage& Other);
  VolumeImage& operator=(const VolumeImage& Other);
  VolumeImage(VolumeImage&&) noexcept = default;
  VolumeImage& operator=(VolumeImage&&) noexcept = default;

  std::string Name; // the scenario's name of the volume ("disk0")
  bool WriteProtected = false;
  uint64_t Capacity = 64ull * 1024 * 1024; // bytes of file data the volume holds

  FileNode& Root() { return *mRoot; }
  const FileNode& Root() const { return *mRoot; }
  std::shared_ptr<FileNode> RootNode() const { return mRoot; }

  // Bytes of file data stored on the volume.
  uint64_t UsedBytes() const;
  // Adds a file (and the directories on its way, as needed) from a path such as
  // "\EFI\UpdateCapsule\a.cap"; replaces a file there. Null when the path is empty or passes
  // through a file.
  FileNode* AddFile(std::u16string_view Path, std::vector<uint8_t> Data, uint64_t Attributes = 0);
  FileNode* AddDirectory(std::u16string_view Path, uint64_t Attributes = 0);
  // The node a path names from the root; null when absent.
  FileNode* Find(std::u16string_view Path) const;

private:
  std::shared_ptr<FileNode> mRoot;
};

// FAT compares names without regard to case.
bool SameFileName(std::u16string_view Left, std::u16string_view Right);
// The child of Directory with this name; null when absent.
std::shared_ptr<FileNode> FindChild(const FileNode& Directory, std::u16string_view Name);
// Splits a path at its backslashes, dropping empty components.
std::vector<std::u16string> SplitPath(std::u16string_view Path);
// The path of a node from the root, "\" for the root itself.
std::u16string PathOf(const FileNode& Node);

} // namespace emu
