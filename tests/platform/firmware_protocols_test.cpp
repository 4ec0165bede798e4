// The protocol database: notifications on install, look-ups by registration, handle buffers,
// multiple installs and device paths.
#include "tests/platform/firmware_fixture.h"

#include <cstring>

#include "common/firmware_services/protocols/loaded_image.h"

namespace emu::test {
namespace {

using ProtocolsTest = FirmwareTest;

// Each install signals the registered event once; LocateProtocol with the registration key then
// hands out each new interface once, in install order.
TEST_F(ProtocolsTest, RegistrationSeesEachNewInterfaceOnce) {
  // Before is installed ahead of the registration, so the key must not hand it out later. The ints
  // are only there for their distinct addresses; their values are not read.
  int Before = 0;
  EFI_HANDLE Early = nullptr;
  ASSERT_EQ(Fw.InstallProtocol(&Early, kTestProtocol, &Before), EFI_SUCCESS);

  EFI_EVENT Event = Notifying(TPL_CALLBACK, 1);
  void* Key = nullptr;
  ASSERT_EQ(Bs()->RegisterProtocolNotify(&kTestProtocol, Event, &Key), EFI_SUCCESS);
  void* Found = nullptr;
  // Registering does not queue interfaces that are already installed: Before is in the database,
  // yet the key finds nothing.
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, Key, &Found), EFI_NOT_FOUND);

  int First = 0;
  int Second = 0;
  int Unrelated = 0;
  EFI_HANDLE A = nullptr;
  EFI_HANDLE B = nullptr;
  EFI_HANDLE C = nullptr;
  ASSERT_EQ(Fw.InstallProtocol(&A, kTestProtocol, &First), EFI_SUCCESS);
  ASSERT_EQ(Fw.InstallProtocol(&C, kOtherProtocol, &Unrelated), EFI_SUCCESS);
  ASSERT_EQ(Fw.InstallProtocol(&B, kTestProtocol, &Second), EFI_SUCCESS);
  // Three installs followed the registration but only two were of kTestProtocol. Two entries also
  // mean the function ran between the installs, as signals to an event still pending would have
  // merged into one.
  EXPECT_EQ(CalledIds(), (std::vector<int>{1, 1}));

  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, Key, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &First);
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, Key, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &Second);
  // Each successful look-up moves the key on, so a caller loops until EFI_NOT_FOUND to collect
  // everything installed since its last look.
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, Key, &Found), EFI_NOT_FOUND);
  // Without a key: the first installed.
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, nullptr, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &Before);
}

// By registration, LocateHandle hands out one new handle per call.
TEST_F(ProtocolsTest, LocateHandleByRegistrationGivesOneNewHandle) {
  EFI_EVENT Event = Notifying(TPL_CALLBACK, 1);
  void* Key = nullptr;
  Bs()->RegisterProtocolNotify(&kTestProtocol, Event, &Key);
  int One = 0;
  int Two = 0;
  EFI_HANDLE A = nullptr;
  EFI_HANDLE B = nullptr;
  Fw.InstallProtocol(&A, kTestProtocol, &One);
  Fw.InstallProtocol(&B, kTestProtocol, &Two);
  EFI_HANDLE Found[2] = {};
  // The size is in bytes and there is room for two handles, so getting one back shows the limit
  // comes from the registration, not from the buffer.
  UINTN Size = sizeof(Found);
  ASSERT_EQ(Bs()->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Found), EFI_SUCCESS);
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));
  EXPECT_EQ(Found[0], A);
  // The first call cut Size down to one handle; restore it so that both slots are on offer again.
  Size = sizeof(Found);
  ASSERT_EQ(Bs()->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Found), EFI_SUCCESS);
  EXPECT_EQ(Found[0], B);
  EXPECT_EQ(Bs()->LocateHandle(ByRegisterNotify, nullptr, Key, &Size, Found), EFI_NOT_FOUND);
}

// A reinstall counts as a new install for registrations, while removal must name the interface
// that is installed now.
TEST_F(ProtocolsTest, ReinstallNotifiesAndUninstallForgets) {
  EFI_EVENT Event = Notifying(TPL_CALLBACK, 1);
  void* Key = nullptr;
  Bs()->RegisterProtocolNotify(&kTestProtocol, Event, &Key);
  int Old = 0;
  int New = 0;
  EFI_HANDLE Handle = nullptr;
  Fw.InstallProtocol(&Handle, kTestProtocol, &Old);
  EXPECT_EQ(Fw.ReinstallProtocol(Handle, kTestProtocol, &Old, &New), EFI_SUCCESS);
  EXPECT_EQ(Calls.size(), 2u);
  void* Found = nullptr;
  // The interface as first installed is gone; the registration hands out the new one only.
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, Key, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &New);
  EXPECT_EQ(Bs()->LocateProtocol(&kTestProtocol, Key, &Found), EFI_NOT_FOUND);
  // HandleProtocol takes no key, so it still finds New after the registration has run dry.
  EXPECT_EQ(Bs()->HandleProtocol(Handle, &kTestProtocol, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, &New);
  // GUID and interface pointer must both match. Old was replaced, so this is refused and New stays
  // for the next call to remove.
  EXPECT_EQ(Bs()->UninstallProtocolInterface(Handle, &kTestProtocol, &Old), EFI_NOT_FOUND);
  EXPECT_EQ(Bs()->UninstallProtocolInterface(Handle, &kTestProtocol, &New), EFI_SUCCESS);
  // The handle had nothing else: it is gone.
  EXPECT_EQ(Bs()->HandleProtocol(Handle, &kTestProtocol, &Found), EFI_INVALID_PARAMETER);
}

// A handle holds a protocol at most once, even when the same interface pointer is offered again.
TEST_F(ProtocolsTest, InstallRefusesADuplicateAndUnknownHandles) {
  int Interface = 0;
  EFI_HANDLE Handle = nullptr;
  ASSERT_EQ(
      Bs()->InstallProtocolInterface(&Handle, &kTestProtocol, EFI_NATIVE_INTERFACE, &Interface),
      EFI_SUCCESS);
  EXPECT_EQ(
      Bs()->InstallProtocolInterface(&Handle, &kTestProtocol, EFI_NATIVE_INTERFACE, &Interface),
      EFI_INVALID_PARAMETER);
  // A null handle asks for a new one; any other value must already be in the database, so this
  // made-up one is refused rather than adopted.
  EFI_HANDLE Bogus = reinterpret_cast<EFI_HANDLE>(0x1234);
  EXPECT_EQ(
      Bs()->InstallProtocolInterface(&Bogus, &kTestProtocol, EFI_NATIVE_INTERFACE, &Interface),
      EFI_INVALID_PARAMETER);
  void* Found = nullptr;
  EXPECT_EQ(Bs()->HandleProtocol(Handle, &kOtherProtocol, &Found), EFI_UNSUPPORTED);
}

// The handle array is pool owned by the caller: freed, it leaves nothing; kept, it is a leak.
TEST_F(ProtocolsTest, LocateHandleBufferGivesCallerOwnedPool) {
  int One = 0;
  int Two = 0;
  EFI_HANDLE A = nullptr;
  EFI_HANDLE B = nullptr;
  Fw.InstallProtocol(&A, kTestProtocol, &One);
  Fw.InstallProtocol(&B, kTestProtocol, &Two);
  UINTN Count = 0;
  EFI_HANDLE* Handles = nullptr;
  ASSERT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &kTestProtocol, nullptr, &Count, &Handles),
            EFI_SUCCESS);
  // This must stop the test on failure, because the next lines index the array.
  ASSERT_EQ(Count, 2u);
  EXPECT_EQ(Handles[0], A);
  EXPECT_EQ(Handles[1], B);
  // The handle array is the only live allocation; the two installs do not show up as pool.
  EXPECT_EQ(Fw.LiveAllocations().size(), 1u);
  EXPECT_EQ(Bs()->FreePool(Handles), EFI_SUCCESS);
  EXPECT_TRUE(Fw.LiveAllocations().empty());
  EXPECT_EQ(Bs()->LocateHandleBuffer(ByProtocol, &kOtherProtocol, nullptr, &Count, &Handles),
            EFI_NOT_FOUND);
  // Handles still held the address of the freed array, so null here shows that a failed call
  // clears the output.
  EXPECT_EQ(Handles, nullptr);
}

// The usual two calls: the first, with size zero, learns the bytes needed, and the second passes
// that same Size back with a real buffer.
TEST_F(ProtocolsTest, LocateHandleReportsTheSizeItNeeds) {
  int One = 0;
  EFI_HANDLE A = nullptr;
  Fw.InstallProtocol(&A, kTestProtocol, &One);
  UINTN Size = 0;
  EXPECT_EQ(Bs()->LocateHandle(ByProtocol, &kTestProtocol, nullptr, &Size, nullptr),
            EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Size, sizeof(EFI_HANDLE));
  EFI_HANDLE Found = nullptr;
  EXPECT_EQ(Bs()->LocateHandle(ByProtocol, &kTestProtocol, nullptr, &Size, &Found), EFI_SUCCESS);
  EXPECT_EQ(Found, A);
}

TEST_F(ProtocolsTest, MultipleInstallIsAllOrNothing) {
  int One = 0;
  int Two = 0;
  EFI_HANDLE Handle = nullptr;
  // The arguments are pairs of GUID and interface, ended by a null in place of a GUID.
  ASSERT_EQ(Bs()->InstallMultipleProtocolInterfaces(&Handle, &kTestProtocol, &One, nullptr),
            EFI_SUCCESS);
  // The second pair collides: the first of the call is taken back.
  EXPECT_EQ(Bs()->InstallMultipleProtocolInterfaces(&Handle, &kOtherProtocol, &Two, &kTestProtocol,
                                                    &Two, nullptr),
            EFI_INVALID_PARAMETER);
  void* Found = nullptr;
  EXPECT_EQ(Bs()->HandleProtocol(Handle, &kOtherProtocol, &Found), EFI_UNSUPPORTED);
  // kOtherProtocol is not on the handle, so the second pair fails and kTestProtocol must still be
  // there afterwards.
  EXPECT_EQ(Bs()->UninstallMultipleProtocolInterfaces(Handle, &kTestProtocol, &One, &kOtherProtocol,
                                                      &Two, nullptr),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->HandleProtocol(Handle, &kTestProtocol, &Found), EFI_SUCCESS);
  EXPECT_EQ(Bs()->UninstallMultipleProtocolInterfaces(Handle, &kTestProtocol, &One, nullptr),
            EFI_SUCCESS);
}

// Device paths: the handle whose path is the longest whole-node prefix wins, and the caller's
// path is moved past it.
struct Path {
  uint8_t Bytes[32];
};
// Makes one 6-byte node per tag, then a 4-byte end node: {1, 2} takes 6 + 6 + 4 = 16 bytes. The
// 32-byte buffer has room for at most four tags (28 bytes), and the length is not checked here.
Path MakePath(std::initializer_list<uint8_t> Nodes) {
  Path P{};
  size_t At = 0;
  for (const uint8_t Tag : Nodes) {
    // Type, subtype and a little-endian 16-bit length that includes the 4-byte header, then two
    // bytes of data. Nodes differ only in the tag.
    const uint8_t Node[6] = {0x01, 0x01, 6, 0, Tag, 0};
    std::memcpy(P.Bytes + At, Node, sizeof(Node));
    At += sizeof(Node);
  }
  // The standard node that ends an entire device path; a walk stops here.
  const uint8_t End[4] = {0x7F, 0xFF, 4, 0};
  std::memcpy(P.Bytes + At, End, sizeof(End));
  return P;
}

// Root {1} and Child {1, 2} are both prefixes of Wanted {1, 2, 3} and both carry kTestProtocol, so
// only the length of the match decides.
TEST_F(ProtocolsTest, LocateDevicePathFindsTheLongestPrefix) {
  Path Root = MakePath({1});
  Path Child = MakePath({1, 2});
  Path Wanted = MakePath({1, 2, 3});
  int Io = 0;
  EFI_HANDLE RootHandle = nullptr;
  EFI_HANDLE ChildHandle = nullptr;
  ASSERT_EQ(Bs()->InstallMultipleProtocolInterfaces(&RootHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                    &Root, &kTestProtocol, &Io, nullptr),
            EFI_SUCCESS);
  ASSERT_EQ(Bs()->InstallMultipleProtocolInterfaces(&ChildHandle, &EFI_DEVICE_PATH_PROTOCOL_GUID,
                                                    &Child, &kTestProtocol, &Io, nullptr),
            EFI_SUCCESS);
  // The same path again is the same device.
  EFI_HANDLE Again = nullptr;
  // The copy has the same bytes at another address, so the refusal shows that paths are compared
  // by content.
  Path Copy = Child;
  EXPECT_EQ(Bs()->InstallMultipleProtocolInterfaces(&Again, &EFI_DEVICE_PATH_PROTOCOL_GUID, &Copy,
                                                    nullptr),
            EFI_ALREADY_STARTED);

  auto* Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Wanted.Bytes);
  EFI_HANDLE Device = nullptr;
  ASSERT_EQ(Bs()->LocateDevicePath(&kTestProtocol, &Cursor, &Device), EFI_SUCCESS);
  EXPECT_EQ(Device, ChildHandle);
  // Two nodes of 6 bytes matched, which leaves the cursor on node 3.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(Cursor), Wanted.Bytes + 12);
  // Rewind, or the next search would start at node 3 instead of the whole path.
  Cursor = reinterpret_cast<EFI_DEVICE_PATH_PROTOCOL*>(Wanted.Bytes);
  EXPECT_EQ(Bs()->LocateDevicePath(&kOtherProtocol, &Cursor, &Device), EFI_NOT_FOUND);
  // A node shorter than its header is refused, not walked.
  Wanted.Bytes[2] = 2;
  // The first node now claims 2 bytes, less than its 4-byte header.
  EXPECT_EQ(Bs()->LocateDevicePath(&kTestProtocol, &Cursor, &Device), EFI_INVALID_PARAMETER);
}

TEST_F(ProtocolsTest, OpenProtocolGetAndByHandle) {
  int Interface = 0;
  EFI_HANDLE Handle = nullptr;
  Fw.InstallProtocol(&Handle, kTestProtocol, &Interface);
  void* Found = nullptr;
  EXPECT_EQ(Bs()->OpenProtocol(Handle, &kTestProtocol, &Found, nullptr, nullptr,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_SUCCESS);
  EXPECT_EQ(Found, &Interface);
  // A test only asks whether the protocol is there, so it needs no place to store the interface.
  EXPECT_EQ(Bs()->OpenProtocol(Handle, &kTestProtocol, nullptr, nullptr, nullptr,
                               EFI_OPEN_PROTOCOL_TEST_PROTOCOL),
            EFI_SUCCESS);
  // 0x3 sets the by-handle and get bits together, and such a mix is refused even though the
  // protocol is present.
  EXPECT_EQ(Bs()->OpenProtocol(Handle, &kTestProtocol, &Found, nullptr, nullptr, 0x3),
            EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bs()->OpenProtocol(Handle, &kOtherProtocol, &Found, nullptr, nullptr,
                               EFI_OPEN_PROTOCOL_GET_PROTOCOL),
            EFI_UNSUPPORTED);
  // Found had received &Interface from the first call, so null means a refused call cleared it.
  EXPECT_EQ(Found, nullptr);
}

} // namespace
} // namespace emu::test
