// Builders for the processor and cache description HOBs earlier boot phases leave: the data of a
// gProcessorInfoHobGuid or gCacheInfoHobGuid HOB, byte for byte as the board driver reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace emu::board {

// One cache: fixed fields at data offsets 0 to 26, then the string set.
struct CacheHobSpec {
  uint16_t ProcessorIndex = 0;      // 0
  uint8_t SocketDesignation = 0;    // 4: string number
  uint16_t CacheConfiguration = 0;  // 5: bits 2:0 are the level - 1
  uint16_t MaximumCacheSize = 0;    // 7
  uint16_t InstalledSize = 0;       // 9
  uint16_t SupportedSramType = 0;   // 11
  uint16_t CurrentSramType = 0;     // 13
  uint8_t CacheSpeed = 0;           // 15
  uint8_t ErrorCorrectionType = 0;  // 16
  uint8_t SystemCacheType = 0;      // 17
  uint8_t Associativity = 0;        // 18
  uint32_t MaximumCacheSize2 = 0;   // 19
  uint32_t InstalledCacheSize2 = 0; // 23
  std::vector<std::string> Strings; // non-empty; the set closes with a double NUL
};
std::vector<uint8_t> EncodeCacheHobData(const CacheHobSpec& Cache);

// One processor: fixed fields at data offsets 0 to 33, then up to two strings in the order the
// two flags name.
struct ProcessorHobSpec {
  uint16_t ProcessorIndex = 0;           // 2
  uint8_t ProcessorType = 0;             // 4
  uint16_t ProcessorFamily2 = 0;         // 5 and 6: its low byte is the processor family
  uint8_t ManufacturerFirst = 0;         // 7: 1 when the first string is the manufacturer
  uint64_t ProcessorId = 0;              // 8
  uint8_t VersionFirst = 0;              // 16: 1 when the first string is the version
  uint8_t Voltage = 0;                   // 17
  uint16_t ExternalClock = 0;            // 18
  uint16_t MaxSpeed = 0;                 // 20
  uint16_t CurrentSpeed = 0;             // 22
  uint8_t Status = 0;                    // 24
  uint8_t ProcessorUpgrade = 0;          // 25
  uint16_t CoreCount = 0;                // 26
  uint16_t CoresEnabled = 0;             // 28
  uint16_t ThreadCount = 0;              // 30
  uint16_t ProcessorCharacteristics = 0; // 32
  std::vector<std::string> Strings;      // at most two, each followed by its NUL, then one NUL
};
std::vector<uint8_t> EncodeProcessorHobData(const ProcessorHobSpec& Processor);

} // namespace emu::board
