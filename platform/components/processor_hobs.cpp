// Byte layouts of the processor and cache description HOBs.
#include "platform/components/processor_hobs.h"

namespace emu::board {
namespace {

// Writes Value little-endian in Width bytes at Offset.
void Put(std::vector<uint8_t>& Out, size_t Offset, uint64_t Value, size_t Width) {
  // Overwrites bytes in place, so Out must already reach Offset + Width, and Width may be at most
  // 8. Writing 0x1234 in 2 bytes at offset 5 sets byte 5 to 0x34 and byte 6 to 0x12, with no need
  // for alignment.
  for (size_t I = 0; I < Width; ++I) {
    Out[Offset + I] = static_cast<uint8_t>(Value >> (8 * I));
  }
}

void AppendStrings(std::vector<uint8_t>& Out, const std::vector<std::string>& Strings) {
  for (const std::string& Text : Strings) {
    Out.insert(Out.end(), Text.begin(), Text.end());
    Out.push_back(0);
  }
  // Stands in for the last string's NUL, so that an empty set also ends in two NULs.
  if (Strings.empty()) {
    Out.push_back(0);
  }
  Out.push_back(0);
}

} // namespace

std::vector<uint8_t> EncodeCacheHobData(const CacheHobSpec& C) {
  // The last fixed field starts at 23 and is 4 bytes wide, hence 27. The area is sized first
  // because Put does not grow it; bytes 2 and 3 are not written and stay zero.
  std::vector<uint8_t> Out(27, 0);
  Put(Out, 0, C.ProcessorIndex, 2);
  Put(Out, 4, C.SocketDesignation, 1);
  Put(Out, 5, C.CacheConfiguration, 2);
  Put(Out, 7, C.MaximumCacheSize, 2);
  Put(Out, 9, C.InstalledSize, 2);
  Put(Out, 11, C.SupportedSramType, 2);
  Put(Out, 13, C.CurrentSramType, 2);
  Put(Out, 15, C.CacheSpeed, 1);
  Put(Out, 16, C.ErrorCorrectionType, 1);
  Put(Out, 17, C.SystemCacheType, 1);
  Put(Out, 18, C.Associativity, 1);
  Put(Out, 19, C.MaximumCacheSize2, 4);
  Put(Out, 23, C.InstalledCacheSize2, 4);
  AppendStrings(Out, C.Strings);
  return Out;
}

std::vector<uint8_t> EncodeProcessorHobData(const ProcessorHobSpec& P) {
  // The last fixed field is 2 bytes at 32, hence 34. Bytes 0 and 1 stay zero, since the processor
  // index starts at 2 here and not at 0 as in the cache data.
  std::vector<uint8_t> Out(34, 0);
  Put(Out, 2, P.ProcessorIndex, 2);
  Put(Out, 4, P.ProcessorType, 1);
  Put(Out, 5, P.ProcessorFamily2, 2);
  Put(Out, 7, P.ManufacturerFirst, 1);
  Put(Out, 8, P.ProcessorId, 8);
  Put(Out, 16, P.VersionFirst, 1);
  Put(Out, 17, P.Voltage, 1);
  Put(Out, 18, P.ExternalClock, 2);
  Put(Out, 20, P.MaxSpeed, 2);
  Put(Out, 22, P.CurrentSpeed, 2);
  Put(Out, 24, P.Status, 1);
  Put(Out, 25, P.ProcessorUpgrade, 1);
  Put(Out, 26, P.CoreCount, 2);
  Put(Out, 28, P.CoresEnabled, 2);
  Put(Out, 30, P.ThreadCount, 2);
  Put(Out, 32, P.ProcessorCharacteristics, 2);
  // Must follow the fixed fields' sizing: the strings are appended at the current end, offset 34.
  AppendStrings(Out, P.Strings);
  return Out;
}

} // namespace emu::board
