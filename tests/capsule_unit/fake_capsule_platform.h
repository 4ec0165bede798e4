// A small stand-in for what the capsule driver reaches beyond the unit fake firmware: a handle
// database, in-memory volumes behind the simple-file-system and file protocols, fake
// firmware-management instances, a progress display, device-path text, images and resets.
// A reset ends the code under test by a jump back to the test (it does not return).
#pragma once

#include <csetjmp>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/firmware_services/protocols/firmware_management.h"
#include "common/firmware_services/protocols/simple_file_system.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace capfake {

struct Node {
  std::vector<uint8_t> Data;
  uint64_t Attribute = 0;
};

// One volume. Paths are kept without a leading backslash, components joined by "\".
class Volume {
public:
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL Protocol{};
  std::map<std::u16string, Node> Nodes;
  std::vector<std::u16string> Order; // creation order: the order a directory reads back
  bool WriteProtected = false;
  bool DeleteFails = false;
  bool WriteStalls = false;     // Write reports success and 0 bytes written
  int WritesBeforeFailure = -1; // Writes that succeed before every later one fails; -1: all
  // Answers an Open before the volume does: a status other than success fails that Open.
  std::function<EFI_STATUS(const std::u16string& Path, UINT64 Mode)> OpenFault;
  std::map<std::u16string, uint64_t> ListedSizes; // FileSize a listing gives, in place of the true
  std::vector<size_t> WriteSizes;                 // what each Write asked for
  std::vector<std::u16string> Deleted;
  int OpenFiles = 0;
  std::vector<void*> Open; // handles not yet closed (a reset leaves some), freed with the volume

  Volume();
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  void AddFile(const std::u16string& Path, std::vector<uint8_t> Data, uint64_t Attribute = 0);
  void AddDirectory(const std::u16string& Path, uint64_t Attribute = 0);
  bool Has(const std::u16string& Path) const { return Nodes.count(Path) != 0; }
  const std::vector<uint8_t>& Data(const std::u16string& Path) const { return Nodes.at(Path).Data; }
};

// A firmware-management instance whose first descriptor names Type (and HardwareInstance).
struct Fmp {
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL Protocol{};
  EFI_GUID Type{};
  UINT32 DescriptorVersion = 3;
  UINT64 HardwareInstance = 0;
  EFI_STATUS Result = EFI_SUCCESS;
  const char16_t* AbortReason = nullptr;
  // How GetImageInfo answers: with the descriptor; the size query with success and nothing
  // written; or the second call with success and no descriptor.
  enum { Described, SizeQuerySucceeds, NoDescriptor } Answer = Described;
  struct Call {
    UINT8 Index;
    std::vector<uint8_t> Image;
    std::vector<uint8_t>
        VendorCode; // its first 4 bytes, as far as the pool block holding them goes
    bool HadVendorCode;
  };
  std::vector<Call> Calls;
  Fmp();
};

struct ProgressCall {
  int Kind; // 1, 2, 3: progress box states; 0: message box
  std::u16string Title;
  std::u16string Message;
  UINTN Percent;
};

class Platform : public fake::Firmware {
public:
  Platform();
  ~Platform();

  // Handles: each a list of (protocol, interface).
  EFI_HANDLE NewHandle();
  void Install(EFI_HANDLE Handle, const EFI_GUID& Guid, void* Interface);
  // A handle with block I/O, a file system and a device path ending in the given bytes.
  EFI_HANDLE AddDisk(Volume& V, const std::vector<uint8_t>& DevicePath);
  EFI_HANDLE AddFmp(Fmp& Instance, const std::vector<uint8_t>& DevicePath = {},
                    const std::u16string& PathText = u"");

  // Runs Body; TRUE when it ended in a reset (recorded in Resets).
  bool RunUntilReset(const std::function<void()>& Body);

  std::deque<std::vector<std::pair<EFI_GUID, void*>>> Handles;
  std::deque<std::vector<uint8_t>> Paths; // device paths handed out
  std::map<const void*, std::u16string> PathTexts;
  std::vector<EFI_RESET_TYPE> Resets;
  std::vector<std::vector<uint8_t>> LoadedImages;
  std::function<void(const std::vector<uint8_t>&)> OnStartImage;
  std::vector<std::pair<EFI_HANDLE, EFI_GUID>> Uninstalled;
  std::vector<ProgressCall> Progress;
  std::vector<std::pair<std::vector<uint8_t>, UINT32>> HandledCapsules;

  // Installs the progress display, device-path text and a handler for capsules of Guid, which
  // the platform's capsule-handler list (in the configuration table) declares unless told not to.
  void InstallProgressDisplay();
  void InstallPathToText();
  void InstallCapsuleHandler(const EFI_GUID& Guid, bool Declared = true);
  std::vector<uint8_t> HandlerList; // the list's bytes, at a fixed place once installed

  std::jmp_buf ResetJump;
  bool Jumping = false;
  static Platform* Self;
};

// Puts the capsule driver's driver-wide state back as at load (a reset in a test ends the boot
// with it where it was), freeing what it held.
void ForgetDriverState();

// Little-endian byte builders for test inputs.
void Put16(std::vector<uint8_t>& B, size_t Offset, uint16_t V);
void Put32(std::vector<uint8_t>& B, size_t Offset, uint32_t V);
void Put64(std::vector<uint8_t>& B, size_t Offset, uint64_t V);
void PutGuid(std::vector<uint8_t>& B, size_t Offset, const EFI_GUID& G);
std::vector<uint8_t> Utf16Bytes(const std::u16string& Text, bool WithNul = true);
// A device path: the given nodes, then the end node.
std::vector<uint8_t> PathOf(const std::vector<std::vector<uint8_t>>& Nodes);
// A 42-byte hard-drive node for partition Number.
std::vector<uint8_t> HardDriveNode(uint32_t Number);

} // namespace capfake
