// The capsule tests' common fixture: a fake platform with one boot disk whose Boot0001 option
// points at it through a hard-drive node, and helpers to read what the driver left behind.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "capsule/boot_file_system.h"
#include "capsule/capsule_backup.h"
#include "capsule/disk_capsules.h"
#include "capsule/fmp_instances.h"
#include "capsule/update_pass.h"
#include "common/helpers/pool.h"
#include "tests/capsule_unit/capsule_builders.h"

namespace capfake {

// A load option: attributes, FilePathListLength, Description, the path.
inline std::vector<uint8_t> LoadOptionOf(const std::vector<uint8_t>& Path,
                                         const std::u16string& Description = u"Disk") {
  std::vector<uint8_t> O(6);
  Put32(O, 0, 1);
  Put16(O, 4, static_cast<uint16_t>(Path.size()));
  auto D = Utf16Bytes(Description);
  O.insert(O.end(), D.begin(), D.end());
  O.insert(O.end(), Path.begin(), Path.end());
  return O;
}

inline std::vector<uint8_t> U16List(std::initializer_list<uint16_t> Values) {
  std::vector<uint8_t> B;
  for (uint16_t V : Values)
    Put16(B, B.size(), V);
  return B;
}

class CapsuleTest : public ::testing::Test {
protected:
  Platform P;
  Volume Disk;
  EFI_HANDLE DiskHandle = nullptr;
  const EFI_GUID Type = documented::Guid("11111111-2222-3333-4444-555555555555");

  CapsuleTest() {
    std::vector<uint8_t> Pci = {0x01, 0x01, 0x06, 0x00, 0x00, 0x1F};
    DiskHandle = P.AddDisk(Disk, PathOf({Pci, HardDriveNode(1)}));
    P.SetVariable(u"BootOrder", documented::GlobalVariable, U16List({1}));
    P.SetVariable(u"Boot0001", documented::GlobalVariable,
                  LoadOptionOf(PathOf({HardDriveNode(1)})));
    Disk.AddDirectory(u"EFI");
    Disk.AddDirectory(u"EFI\\UpdateCapsule");
  }
  ~CapsuleTest() override { ForgetDriverState(); }

  void SetOsIndications(uint64_t Value) {
    std::vector<uint8_t> B;
    Put64(B, 0, Value);
    P.SetVariable(u"OsIndications", documented::GlobalVariable, B);
  }
  const fake::Variable* Find(const std::u16string& Name, const EFI_GUID& Guid) const {
    auto Found = P.Variables.find({Name, fake::GuidKey(Guid)});
    return Found == P.Variables.end() ? nullptr : &Found->second;
  }
  const fake::Variable* Report(const std::u16string& Name) const {
    return Find(Name, documented::CapsuleReport);
  }
  // The pass of one installation of DriversConnectedProtocol; TRUE when it reset.
  bool RunPass() {
    return P.RunUntilReset([] { OnDriversConnected(nullptr, nullptr); });
  }
  uint64_t Status(const fake::Variable* Record) const {
    uint64_t S;
    std::memcpy(&S, Record->Data.data() + 40, 8);
    return S;
  }
};

} // namespace capfake
