// A minimal PE32+ boot-service driver, laid out byte by byte from the PE/COFF format's field
// offsets: headers, a code section whose entry returns EFI_SUCCESS, a data section holding one
// absolute pointer to the code, and the relocation block that fixes it up. Tests break it in
// one place at a time.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace pe_test {

// File offsets of the fields the tests change.
inline constexpr size_t kLfanew = 0x3C;
inline constexpr size_t kPeHeader = 0x40;
inline constexpr size_t kMachine = 0x44;
inline constexpr size_t kSectionCount = 0x46;
inline constexpr size_t kOptionalHeaderSize = 0x54;
inline constexpr size_t kCharacteristics = 0x56;
inline constexpr size_t kOptional = 0x58;
inline constexpr size_t kMagic = kOptional + 0;
inline constexpr size_t kEntryPoint = kOptional + 16;
inline constexpr size_t kImageBase = kOptional + 24;
inline constexpr size_t kSectionAlignment = kOptional + 32;
inline constexpr size_t kSizeOfImage = kOptional + 56;
inline constexpr size_t kSizeOfHeaders = kOptional + 60;
inline constexpr size_t kSubsystem = kOptional + 68;
inline constexpr size_t kDirectoryCount = kOptional + 108;
inline constexpr size_t kImportDirectory = kOptional + 112 + 1 * 8;
inline constexpr size_t kRelocDirectory = kOptional + 112 + 5 * 8;
inline constexpr size_t kSections = kOptional + 240;
// Within a 40-byte section header.
inline constexpr size_t kSectionVirtualSize = 8;
inline constexpr size_t kSectionRva = 12;
inline constexpr size_t kSectionRawSize = 16;
inline constexpr size_t kSectionRawOffset = 20;
inline constexpr size_t kSectionFlags = 36;
inline constexpr size_t Section(int Index) {
  return kSections + 40 * static_cast<size_t>(Index);
}
// The relocation block in the file: page RVA, block size, two entries.
inline constexpr size_t kRelocBlock = 0x600;
inline constexpr size_t kRelocEntry = kRelocBlock + 8;
// The data section's pointer, in the file.
inline constexpr size_t kDataPointer = 0x400;

inline constexpr uint64_t kLinkedBase = 0x140000000ull;
inline constexpr uint32_t kImageSize = 0x4000;
inline constexpr uint32_t kCode = 0x60000020;   // code, execute, read
inline constexpr uint32_t kData = 0xC0000040;   // initialized data, read, write
inline constexpr uint32_t kRodata = 0x42000040; // initialized data, discardable, read

template <typename T>
void Put(std::vector<uint8_t>& Bytes, size_t Offset, T Value) {
  std::memcpy(Bytes.data() + Offset, &Value, sizeof(T));
}
template <typename T>
T Get(const std::vector<uint8_t>& Bytes, size_t Offset) {
  T Value;
  std::memcpy(&Value, Bytes.data() + Offset, sizeof(T));
  return Value;
}

inline void PutSection(std::vector<uint8_t>& Bytes, int Index, const char* Name, uint32_t Rva,
                       uint32_t Size, uint32_t RawOffset, uint32_t Flags) {
  const size_t At = Section(Index);
  std::memcpy(Bytes.data() + At, Name, std::strlen(Name));
  Put<uint32_t>(Bytes, At + kSectionVirtualSize, Size);
  Put<uint32_t>(Bytes, At + kSectionRva, Rva);
  Put<uint32_t>(Bytes, At + kSectionRawSize, 0x200);
  Put<uint32_t>(Bytes, At + kSectionRawOffset, RawOffset);
  Put<uint32_t>(Bytes, At + kSectionFlags, Flags);
}

inline std::vector<uint8_t> MinimalDriver() {
  std::vector<uint8_t> Bytes(0x800, 0);
  Bytes[0] = 'M';
  Bytes[1] = 'Z';
  Put<uint32_t>(Bytes, kLfanew, kPeHeader);
  std::memcpy(Bytes.data() + kPeHeader, "PE\0\0", 4);
  Put<uint16_t>(Bytes, kMachine, 0x8664);
  Put<uint16_t>(Bytes, kSectionCount, 3);
  Put<uint16_t>(Bytes, kOptionalHeaderSize, 240);
  Put<uint16_t>(Bytes, kCharacteristics, 0x0022); // executable, large-address aware
  Put<uint16_t>(Bytes, kMagic, 0x20B);
  Put<uint32_t>(Bytes, kEntryPoint, 0x1000);
  Put<uint64_t>(Bytes, kImageBase, kLinkedBase);
  Put<uint32_t>(Bytes, kSectionAlignment, 0x1000);
  Put<uint32_t>(Bytes, kOptional + 36, 0x200); // file alignment
  Put<uint32_t>(Bytes, kSizeOfImage, kImageSize);
  Put<uint32_t>(Bytes, kSizeOfHeaders, 0x200);
  Put<uint16_t>(Bytes, kSubsystem, 11);
  Put<uint16_t>(Bytes, kOptional + 70, 0x0160); // high-entropy VA, dynamic base, NX compatible
  Put<uint32_t>(Bytes, kDirectoryCount, 16);
  Put<uint32_t>(Bytes, kRelocDirectory, 0x3000);
  Put<uint32_t>(Bytes, kRelocDirectory + 4, 12);
  PutSection(Bytes, 0, ".text", 0x1000, 0x10, 0x200, kCode);
  PutSection(Bytes, 1, ".data", 0x2000, 0x10, 0x400, kData);
  PutSection(Bytes, 2, ".reloc", 0x3000, 12, 0x600, kRodata);
  const uint8_t ReturnSuccess[] = {0x31, 0xC0, 0xC3}; // xor eax, eax; ret
  std::memcpy(Bytes.data() + 0x200, ReturnSuccess, sizeof(ReturnSuccess));
  Put<uint64_t>(Bytes, kDataPointer, kLinkedBase + 0x1000);
  Put<uint32_t>(Bytes, kRelocBlock, 0x2000);
  Put<uint32_t>(Bytes, kRelocBlock + 4, 12);
  Put<uint16_t>(Bytes, kRelocEntry, 0xA000);     // DIR64 at page offset 0
  Put<uint16_t>(Bytes, kRelocEntry + 2, 0x0000); // ABSOLUTE: padding
  return Bytes;
}

} // namespace pe_test
