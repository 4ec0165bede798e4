// Pool reallocation and whole-variable reads: contents, ownership and the failure paths.
#include <gtest/gtest.h>

#include <cstring>

#include "common/helpers/pool.h"
#include "common/helpers/variable.h"
#include "tests/unit/helpers/fake_firmware.h"

namespace {

// Exercises the pool helpers and the whole-variable read against the fake services. The fake's
// Pool map shows which buffers are live, and its failure settings make a chosen allocation or
// GetVariable call fail. Each case builds a new Firmware, so the counts start at zero and nothing
// carries over.
constexpr EFI_GUID kVendor = {0x11111111, 0x2222, 0x3333, {4, 5, 6, 7, 8, 9, 10, 11}};

TEST(PoolReallocate, KeepsTheSmallerSizeZeroesTheRestAndFreesTheOld) {
  struct {
    size_t OldSize;
    size_t NewSize;
    bool WithOld;
  } Cases[] = {{16, 8, true}, {8, 16, true}, {0, 16, true}, {8, 16, false}};
  // The last case passes a null old buffer with an old size of 8: the size must be ignored and all
  // 16 bytes come back zero. Going from 8 to 16 keeps 8 bytes and zeroes 8.
  for (auto& Case : Cases) {
    fake::Firmware Firmware;
    uint8_t* Old = nullptr;
    if (Case.WithOld) {
      Old = static_cast<uint8_t*>(PoolAllocate(Case.OldSize));
      for (size_t I = 0; I < Case.OldSize; I++) {
        Old[I] = static_cast<uint8_t>(0x10 + I);
      }
    }
    uint8_t* New = static_cast<uint8_t*>(PoolReallocate(Case.OldSize, Case.NewSize, Old));
    ASSERT_NE(New, nullptr);
    size_t Kept = Case.WithOld ? std::min(Case.OldSize, Case.NewSize) : 0;
    for (size_t I = 0; I < Case.NewSize; I++) {
      EXPECT_EQ(New[I], I < Kept ? 0x10 + I : 0) << Case.OldSize << "->" << Case.NewSize;
    }
    EXPECT_EQ(Firmware.Pool.size(), 1u) << "the old buffer is freed";
    PoolFree(New);
  }
}

TEST(PoolReallocate, AFailedAllocationLeavesTheOldBufferWithTheCaller) {
  fake::Firmware Firmware;
  uint8_t* Old = static_cast<uint8_t*>(PoolAllocate(4));
  std::memcpy(Old, "abcd", 4);
  // Set only after the old buffer exists, so the reallocation is what fails.
  Firmware.FailAllocationsAfter = 0;
  EXPECT_EQ(PoolReallocate(4, 8, Old), nullptr);
  ASSERT_EQ(Firmware.Pool.count(Old), 1u);
  EXPECT_EQ(std::memcmp(Old, "abcd", 4), 0);
  PoolFree(Old);
}

TEST(PoolAllocate, ZeroedAndCopiedForms) {
  fake::Firmware Firmware;
  uint8_t* Zeroed = static_cast<uint8_t*>(PoolAllocateZeroed(32));
  // The fake fills new blocks with 0xAF, so zeros here can only come from the helper.
  EXPECT_EQ(std::count(Zeroed, Zeroed + 32, 0), 32) << "pool comes back dirty";
  uint8_t* Copy = static_cast<uint8_t*>(PoolAllocateCopy(5, "hello"));
  EXPECT_EQ(std::memcmp(Copy, "hello", 5), 0);
  Firmware.FailAllocationsAfter = 0;
  EXPECT_EQ(PoolAllocateZeroed(8), nullptr);
  EXPECT_EQ(PoolAllocateCopy(5, "hello"), nullptr);
  PoolFree(Zeroed);
  PoolFree(Copy);
}

TEST(ReadWholeVariable, HandsOverAPoolCopyOfTheWholeVariable) {
  fake::Firmware Firmware;
  Firmware.SetVariable(u"Thing", kVendor, {1, 2, 3, 4, 5});
  VOID* Data = reinterpret_cast<VOID*>(1);
  ASSERT_EQ(ReadWholeVariable(u"Thing", &kVendor, &Data), EFI_SUCCESS);
  ASSERT_EQ(Firmware.Pool.count(Data), 1u);
  EXPECT_EQ(Firmware.Pool[Data], 5u);
  EXPECT_EQ(std::memcmp(Data, "\1\2\3\4\5", 5), 0);
  PoolFree(Data);
}

// The allocation counts show how far each read got. A missing variable fails before any buffer is
// requested; a failing second read comes after one allocation, which must be freed again; a
// refused allocation is not counted, hence 0.
TEST(ReadWholeVariable, FailuresLeaveNoBufferBehind) {
  struct {
    const char* Name;
    const char16_t* Variable;
    int FailGetVariableCall;
    int FailAllocationsAfter;
    EFI_STATUS Expected;
    int Allocations;
  } Cases[] = {
      {"Missing", u"Other", 0, -1, EFI_NOT_FOUND, 0},
      {"SecondReadFails", u"Thing", 2, -1, EFI_DEVICE_ERROR, 1},
      {"NoPool", u"Thing", 0, 0, EFI_OUT_OF_RESOURCES, 0},
  };
  for (auto& Case : Cases) {
    fake::Firmware Firmware;
    Firmware.SetVariable(u"Thing", kVendor, {1, 2, 3});
    Firmware.FailGetVariableCall = Case.FailGetVariableCall;
    Firmware.FailAllocationsAfter = Case.FailAllocationsAfter;
    // Starts out non-null, so the null check below proves that the failing call cleared it.
    VOID* Data = reinterpret_cast<VOID*>(1);
    EXPECT_EQ(ReadWholeVariable(Case.Variable, &kVendor, &Data), Case.Expected) << Case.Name;
    EXPECT_EQ(Data, nullptr) << Case.Name;
    EXPECT_EQ(Firmware.Allocations, Case.Allocations) << Case.Name;
    EXPECT_TRUE(Firmware.Pool.empty()) << Case.Name;
  }
}

} // namespace
