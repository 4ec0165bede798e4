// The rules across boots: a fingerprint of the state each boot starts from, the capsules each boot
// delivered, and the capsule files the scan read, compared with the boots before.
#include "platform/boot/cross_boot_rules.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/boot/boot_runner.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/protocols/firmware_management/fmp_settings.h"
#include "platform/text/efi_text.h"

namespace emu::board {
namespace {

// 39B68C46-F7FB-441B-B6EC-16B0F69821F3: the capsule result records and CapsuleLast.
constexpr EFI_GUID kCapsuleReportGuid = {
    0x39B68C46, 0xF7FB, 0x441B, {0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};
const std::string kCapsuleDirectory = "\\EFI\\UpdateCapsule\\";

// FNV-1a, 64 bits: the fingerprint needs no more than equal-or-not.
class Hash {
public:
  void Add(const void* Data, size_t Size) {
    const auto* Bytes = static_cast<const uint8_t*>(Data);
    for (size_t I = 0; I < Size; I++) {
      mValue = (mValue ^ Bytes[I]) * 0x100000001B3ull;
    }
  }
  void Add(uint64_t Value) { Add(&Value, sizeof(Value)); }
  void Add(std::u16string_view Text) {
    Add(Text.size());
    Add(Text.data(), Text.size() * sizeof(char16_t));
  }
  void Add(std::span<const uint8_t> Bytes) {
    Add(Bytes.size());
    Add(Bytes.data(), Bytes.size());
  }
  uint64_t Value() const { return mValue; }

private:
  uint64_t mValue = 0xCBF29CE484222325ull;
};

bool IsResultRecord(const Variable& V) {
  return SameGuid(V.Guid, kCapsuleReportGuid) && V.Name.rfind(u"Capsule", 0) == 0 &&
         V.Name != u"CapsuleMax";
}

// A table's variables in name and GUID order, so that rewriting one does not look like a change.
void AddTable(Hash& Into, const VariableTable& Table) {
  std::vector<const Variable*> Sorted;
  for (const auto& V : Table.All()) {
    if (!IsResultRecord(V)) {
      Sorted.push_back(&V);
    }
  }
  std::sort(Sorted.begin(), Sorted.end(), [](const Variable* A, const Variable* B) {
    int Order = std::memcmp(&A->Guid, &B->Guid, sizeof(EFI_GUID));
    return Order != 0 ? Order < 0 : A->Name < B->Name;
  });
  Into.Add(Sorted.size());
  for (const Variable* V : Sorted) {
    Into.Add(V->Name);
    Into.Add(&V->Guid, sizeof(V->Guid));
    Into.Add(V->Attributes);
    Into.Add(V->Data);
  }
}

// A directory's children in name order: a file deleted and written again is the same file.
void AddNode(Hash& Into, const FileNode& Node) {
  Into.Add(Node.Name);
  Into.Add(Node.Attributes);
  Into.Add(Node.Data);
  std::vector<const FileNode*> Children;
  for (const auto& Child : Node.Children) {
    Children.push_back(Child.get());
  }
  std::sort(Children.begin(), Children.end(),
            [](const FileNode* A, const FileNode* B) { return A->Name < B->Name; });
  Into.Add(Children.size());
  for (const FileNode* Child : Children) {
    AddNode(Into, *Child);
  }
}

std::string Hex(uint64_t Value) {
  char Text[17];
  std::snprintf(Text, sizeof(Text), "%016llx", static_cast<unsigned long long>(Value));
  return Text;
}

// One capsule as it reached the platform: the payload a SetImage wrote, or the capsule a handler
// took, with the instance or handler it went to.
struct Delivery {
  std::string Key;
  std::string What;
  std::span<const uint8_t> Bytes;
};

std::vector<Delivery> DeliveriesOf(const BootResult& Boot) {
  std::vector<Delivery> Found;
  const auto* Seen = Boot.Parts.Find<FmpObservations>();
  if (Seen == nullptr) {
    return Found;
  }
  for (const auto& Call : Seen->Calls) {
    Hash Of;
    Of.Add(Call.Image);
    Found.push_back({"fmp " + std::to_string(Call.Instance) + " " +
                         std::to_string(Call.ImageIndex) + " " + Hex(Of.Value()),
                     "a payload of " + std::to_string(Call.Image.size()) +
                         " bytes to firmware-management instance " + std::to_string(Call.Instance),
                     Call.Image});
  }
  for (const auto& Call : Seen->HandlerCalls) {
    Hash Of;
    Of.Add(Call.Bytes);
    Found.push_back({"handler " + std::to_string(Call.Handler) + " " + Hex(Of.Value()),
                     "capsule " + GuidText(Call.CapsuleGuid) + " to its handler", Call.Bytes});
  }
  return Found;
}

bool HandedOver(const std::vector<std::vector<uint8_t>>& Handover, std::span<const uint8_t> Bytes) {
  return std::any_of(Handover.begin(), Handover.end(), [&](const std::vector<uint8_t>& Blob) {
    return std::search(Blob.begin(), Blob.end(), Bytes.begin(), Bytes.end()) != Blob.end();
  });
}

bool EndedByResetSystem(const BootResult& Boot) {
  return Boot.Reset && !Boot.Reset->PowerLoss && !Boot.Reset->Hang && !Boot.Reset->Breach;
}

bool LostPower(const BootResult& Boot) {
  return Boot.Reset && (Boot.Reset->PowerLoss || Boot.Reset->Hang || Boot.Reset->Breach);
}

// The capsule files of the directory that the pass read whole and then delivered something
// from, and did not try to delete afterwards, as "volume \EFI\UpdateCapsule\name": a delivery
// belongs to the file read last before it.
std::vector<std::pair<std::string, std::string>> FilesDeliveredFrom(const BootResult& Boot) {
  std::vector<std::pair<std::string, std::string>> Files;
  std::optional<std::pair<std::string, std::string>> Current;
  for (const TraceRecord& R : Boot.Records) {
    if (R.Kind != TraceKind::Effect) {
      continue;
    }
    const std::string_view Suffix = " bytes";
    std::string_view Detail = R.Detail;
    if (R.Service == "File.Read" && R.Status == EFI_SUCCESS) {
      if (Detail.size() <= Suffix.size() || !Detail.ends_with(Suffix)) {
        continue; // a directory entry or the end of a listing
      }
      Detail.remove_suffix(Suffix.size());
      size_t Space = Detail.find(' ');
      size_t Bytes = Detail.rfind(' ');
      if (Space == std::string::npos || Bytes <= Space) {
        continue;
      }
      std::string Path(Detail.substr(Space + 1, Bytes - Space - 1));
      Current.reset();
      if (Path.rfind(kCapsuleDirectory, 0) == 0) {
        Current.emplace(std::string(Detail.substr(0, Space)), Path);
      }
    } else if ((R.Service == "FMP.SetImage" || R.Service == "CapsuleHandler.ProcessCapsule") &&
               Current && std::find(Files.begin(), Files.end(), *Current) == Files.end()) {
      Files.push_back(*Current);
    } else if (R.Service == "File.Delete") {
      // The driver tried: a medium that refuses the delete is shown in the capsule road.
      std::erase_if(Files, [&](const auto& File) {
        return Detail.starts_with(File.first + " " + File.second) &&
               (Detail.size() == File.first.size() + 1 + File.second.size() ||
                Detail[File.first.size() + 1 + File.second.size()] == ' ');
      });
    }
  }
  return Files;
}

void AddBreach(BootResult& Boot, std::string Service, std::string Detail) {
  TraceRecord Record;
  Record.Kind = TraceKind::Breach;
  Record.TimeNs = Boot.EndNs;
  Record.Origin = {"platform", {}, 0};
  Record.Service = std::move(Service);
  Record.Detail = std::move(Detail);
  Boot.Records.push_back(std::move(Record));
}

} // namespace

uint64_t CrossBootRules::Fingerprint(const BootStart& Start) {
  Hash State;
  if (Start.Variables != nullptr) {
    AddTable(State, Start.Variables->NonVolatile);
    AddTable(State, Start.Variables->HardwareErrors);
  }
  State.Add(Start.Volumes.size());
  for (const auto& Volume : Start.Volumes) {
    AddNode(State, Volume.Root());
  }
  State.Add(Start.Handover.size());
  for (const auto& Blob : Start.Handover) {
    State.Add(Blob);
  }
  return State.Value();
}

void CrossBootRules::BootStarting(const BootStart& Start) {
  mStart = Fingerprint(Start);
  mHandover = Start.Handover;
}

void CrossBootRules::BootEnded(BootResult& Boot) {
  if (EndedByResetSystem(Boot) && mPreviousStart == mStart) {
    // No boot numbers in the text: the boots of one loop then read alike in the report.
    AddBreach(Boot, "reset without progress",
              "a reset from the non-volatile state the boot before started from (variables "
              "other than capsule results, disks, capsules handed over): the boots after it "
              "would repeat it without end");
  }
  mPreviousStart = EndedByResetSystem(Boot) ? std::optional<uint64_t>(mStart) : std::nullopt;

  for (const Delivery& D : DeliveriesOf(Boot)) {
    auto Earlier = mDelivered.find(D.Key);
    if (Earlier != mDelivered.end() && !HandedOver(mHandover, D.Bytes)) {
      AddBreach(Boot, "capsule delivered again",
                D.What + " was delivered in boot " + std::to_string(Earlier->second + 1) +
                    " already, and nothing handed it over again since");
    }
    if (!LostPower(Boot) && Earlier == mDelivered.end()) {
      mDelivered.emplace(D.Key, Boot.Index);
    }
  }

  const auto* Contents = Boot.Parts.Find<VolumeContents>();
  if (Contents == nullptr || LostPower(Boot)) {
    return; // a power loss may fall between a delivery and the file's delete
  }
  for (const auto& [Volume, Path] : FilesDeliveredFrom(Boot)) {
    std::u16string Name;
    Ucs2FromUtf8(Path, &Name);
    for (const auto& Image : Contents->Volumes) {
      if (Image.Name == Volume && Image.Find(Name) != nullptr) {
        std::string Detail = Volume;
        Detail += " " + Path + ": its capsule was delivered, but the file stays";
        AddBreach(Boot, "capsule file left after delivery", std::move(Detail));
      }
    }
  }
}

} // namespace emu::board
