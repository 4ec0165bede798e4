// The simple file system protocol, its file protocol and the file information record.
#pragma once

#include "common/firmware_services/efi_time.h"

// Declares how a driver reaches files on a volume. The protocol found by this GUID yields the root
// directory through OpenVolume; Open on that handle, or on another directory, yields further
// handles, and reads, writes and queries go through them. Each handle obtained this way stays open
// until its own Close or Delete.
inline constexpr EFI_GUID EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_GUID = {
    0x964E5B22, 0x6459, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};
inline constexpr EFI_GUID EFI_FILE_INFO_ID = {
    0x09576E92, 0x6D3F, 0x11D2, {0x8E, 0x39, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x3B}};

// Open modes.
inline constexpr UINT64 EFI_FILE_MODE_READ = 0x0000000000000001ULL;
inline constexpr UINT64 EFI_FILE_MODE_WRITE = 0x0000000000000002ULL;
// Valid only together with read and write, so a creating open passes 0x8000000000000003. Write
// likewise needs read, giving 3.
inline constexpr UINT64 EFI_FILE_MODE_CREATE = 0x8000000000000000ULL;

// File attributes.
inline constexpr UINT64 EFI_FILE_READ_ONLY = 0x01;
inline constexpr UINT64 EFI_FILE_HIDDEN = 0x02;
inline constexpr UINT64 EFI_FILE_SYSTEM = 0x04;
inline constexpr UINT64 EFI_FILE_RESERVED = 0x08;
inline constexpr UINT64 EFI_FILE_DIRECTORY = 0x10;
inline constexpr UINT64 EFI_FILE_ARCHIVE = 0x20;

struct EFI_FILE_PROTOCOL;
// Attributes matter only when the mode includes create; EFI_FILE_DIRECTORY there makes a directory
// instead of a file.
typedef EFI_STATUS(EFIAPI* EFI_FILE_OPEN)(EFI_FILE_PROTOCOL* This, EFI_FILE_PROTOCOL** NewHandle,
                                          const CHAR16* FileName, UINT64 OpenMode,
                                          UINT64 Attributes);
typedef EFI_STATUS(EFIAPI* EFI_FILE_CLOSE)(EFI_FILE_PROTOCOL* This);
// Closes the handle even when the file could not be deleted, so This must not be used or closed
// afterwards.
typedef EFI_STATUS(EFIAPI* EFI_FILE_DELETE)(EFI_FILE_PROTOCOL* This);
// BufferSize goes in as the room and comes out as the bytes read. At the end of a file the call
// succeeds with 0, which is how a read loop knows to stop.
typedef EFI_STATUS(EFIAPI* EFI_FILE_READ)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize, VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_WRITE)(EFI_FILE_PROTOCOL* This, UINTN* BufferSize,
                                           const VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_GET_POSITION)(EFI_FILE_PROTOCOL* This, UINT64* Position);
// A position of all one bits moves to the end of the file. A directory accepts only 0, which
// restarts its listing.
typedef EFI_STATUS(EFIAPI* EFI_FILE_SET_POSITION)(EFI_FILE_PROTOCOL* This, UINT64 Position);
// When the buffer is too small, BufferSize receives the size needed, so a caller can ask once for
// the size, allocate, and call again.
typedef EFI_STATUS(EFIAPI* EFI_FILE_GET_INFO)(EFI_FILE_PROTOCOL* This,
                                              const EFI_GUID* InformationType, UINTN* BufferSize,
                                              VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_SET_INFO)(EFI_FILE_PROTOCOL* This,
                                              const EFI_GUID* InformationType, UINTN BufferSize,
                                              VOID* Buffer);
typedef EFI_STATUS(EFIAPI* EFI_FILE_FLUSH)(EFI_FILE_PROTOCOL* This);

// Revision 1 members, in slot order; revision 2's asynchronous members are not used.
struct EFI_FILE_PROTOCOL {
  UINT64 Revision;
  EFI_FILE_OPEN Open;
  EFI_FILE_CLOSE Close;
  EFI_FILE_DELETE Delete;
  EFI_FILE_READ Read;
  EFI_FILE_WRITE Write;
  EFI_FILE_GET_POSITION GetPosition;
  EFI_FILE_SET_POSITION SetPosition;
  EFI_FILE_GET_INFO GetInfo;
  EFI_FILE_SET_INFO SetInfo;
  EFI_FILE_FLUSH Flush;
};
// Revision takes 8 bytes, then Open, Close and Delete take 24, which puts Read at 32.
static_assert(offsetof(EFI_FILE_PROTOCOL, Read) == 32);
static_assert(offsetof(EFI_FILE_PROTOCOL, GetInfo) == 64);
static_assert(sizeof(EFI_FILE_PROTOCOL) == 88);

struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL;
typedef EFI_STATUS(EFIAPI* EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME)(
    EFI_SIMPLE_FILE_SYSTEM_PROTOCOL* This, EFI_FILE_PROTOCOL** Root);
struct EFI_SIMPLE_FILE_SYSTEM_PROTOCOL {
  UINT64 Revision;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL_OPEN_VOLUME OpenVolume;
};
static_assert(sizeof(EFI_SIMPLE_FILE_SYSTEM_PROTOCOL) == 16);

// What GetInfo(EFI_FILE_INFO_ID) and a directory's Read return: fixed fields, then the
// NUL-terminated UCS-2 name; Size counts the whole record.
struct EFI_FILE_INFO {
  UINT64 Size;
  UINT64 FileSize;
  UINT64 PhysicalSize;
  EFI_TIME CreateTime;
  EFI_TIME LastAccessTime;
  EFI_TIME ModificationTime;
  UINT64 Attribute;
  // Declared with one element but runs on past the structure. For "a.efi" the name takes 6 * 2 =
  // 12 bytes with its NUL, so Size is 80 + 12 = 92.
  CHAR16 FileName[1];
};
// sizeof(EFI_FILE_INFO) does not serve here: it counts one name character and tail padding, giving
// 88.
inline constexpr UINTN SIZE_OF_EFI_FILE_INFO = 80; // the fixed fields, before FileName
static_assert(offsetof(EFI_FILE_INFO, FileSize) == 8);
static_assert(offsetof(EFI_FILE_INFO, CreateTime) == 24);
static_assert(offsetof(EFI_FILE_INFO, Attribute) == 72);
static_assert(offsetof(EFI_FILE_INFO, FileName) == SIZE_OF_EFI_FILE_INFO);
