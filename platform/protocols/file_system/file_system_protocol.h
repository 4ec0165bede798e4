// The simple file system protocol over one VolumeImage, and the file protocol handles it opens:
// open modes and attributes as FAT keeps them, directory reads with the buffer-too-small
// protocol, write protection and a full volume. Every member enters through the protocol
// environment (file I/O is allowed up to TPL_CALLBACK) and is traced with its status.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/firmware_services/protocols/simple_file_system.h"
#include "platform/protocols/file_system/volume_image.h"
#include "platform/protocols/protocol_environment.h"

namespace emu {

class FileSystemProtocol {
public:
  FileSystemProtocol(ProtocolEnvironment Environment, VolumeImage& Volume);
  ~FileSystemProtocol(); // every handle still open becomes invalid
  FileSystemProtocol(const FileSystemProtocol&) = delete;
  FileSystemProtocol& operator=(const FileSystemProtocol&) = delete;

  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* Interface() { return &mInterface.Protocol; }
  VolumeImage& Volume() { return mVolume; }
  size_t OpenHandles() const { return mHandles.size(); }

  struct OpenFile;

private:
  struct VolumeInterface {
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol;
    FileSystemProtocol* Owner;
  };
  static EFI_STATUS EFIAPI OpenVolume(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This,
                                      EFI_FILE_PROTOCOL** Root);

  friend struct FileMembers;
  OpenFile* NewHandle(std::shared_ptr<FileNode> Node, bool Writable);
  void Forget(OpenFile* Handle);

  ProtocolEnvironment mEnvironment;
  VolumeImage& mVolume;
  VolumeInterface mInterface{};
  std::vector<std::unique_ptr<OpenFile>> mHandles;
};

// One open file or directory; the protocol table comes first so that This leads to it.
struct FileSystemProtocol::OpenFile {
  EFI_FILE_PROTOCOL Protocol;
  FileSystemProtocol* Owner;
  std::shared_ptr<FileNode> Node;
  bool Writable = false;
  uint64_t Position = 0; // bytes into a file; entries into a directory's listing
};

} // namespace emu
