// Report section "capsule-road": the update pass read from the boot's trace, null when the pass
// met no capsule. Each capsule file the scan listed with what became of it and why; each capsule
// delivered with its source (capsule HOB, backup file, directory file) and the SetImage calls and
// handler calls it gave; the result records written; the reset that ended the pass.
#include <cstdlib>
#include <map>
#include <string>

#include "common/firmware_services/efi_runtime_services.h"
#include "platform/protocols/file_system/disk_part.h"
#include "platform/text/efi_text.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Has no trailing separator, because the trace texts go on in two ways: with " entry " for a
// directory listing and with a backslash for a file inside it.
const std::string kDirectory = "\\EFI\\UpdateCapsule";
const std::string kBackup = "\\CapUptBkTemp";
// 39B68C46-F7FB-441B-B6EC-16B0F69821F3 and A4EA2F68-5778-40AA-B1D7-600E6E16B3CC.
constexpr EFI_GUID kReportGuid = {
    0x39B68C46, 0xF7FB, 0x441B, {0xB6, 0xEC, 0x16, 0xB0, 0xF6, 0x98, 0x21, 0xF3}};
constexpr EFI_GUID kFlashUpdateGuid = {
    0xA4EA2F68, 0x5778, 0x40AA, {0xB1, 0xD7, 0x60, 0x0E, 0x6E, 0x16, 0xB3, 0xCC}};

// Requires the Effect kind as well as the service name, so a record of another kind, such as a
// power loss in the same service, does not count as a completed call.
bool IsCall(const emu::TraceRecord& R, const char* Service) {
  return R.Kind == emu::TraceKind::Effect && R.Service == Service;
}
// "disk0 \EFI\UpdateCapsule\a.cap 348 bytes" -> volume "disk0", rest "\EFI\...".
bool SplitVolume(const std::string& Detail, std::string* Volume, std::string* Rest) {
  // The first space ends the volume, so a volume name must not contain one; spaces in the rest are
  // kept.
  size_t Space = Detail.find(' ');
  if (Space == std::string::npos) {
    return false;
  }
  *Volume = Detail.substr(0, Space);
  *Rest = Detail.substr(Space + 1);
  return true;
}

// "name 348 bytes" -> "name" and 348; false for any other form.
bool SplitBytes(const std::string& Text, std::string* Name, int64_t* Count) {
  const std::string Suffix = " bytes";
  if (Text.size() <= Suffix.size() ||
      Text.compare(Text.size() - Suffix.size(), Suffix.size(), Suffix) != 0) {
    return false;
  }
  std::string Head = Text.substr(0, Text.size() - Suffix.size());
  // Searches from the end because file names may contain spaces: "my file.cap 348 bytes" gives "my
  // file.cap" and 348.
  size_t Space = Head.rfind(' ');
  if (Space == std::string::npos) {
    return false;
  }
  *Name = Head.substr(0, Space);
  *Count = std::strtoll(Head.c_str() + Space + 1, nullptr, 10);
  return true;
}

// The name a File.Open detail opens: "a.cap read/write", "a.cap for writing", "a.cap (refused)".
std::string OpenedName(const std::string& Rest) {
  for (const char* Suffix :
       {" read/write", " read", " for writing", " (refused)", " created", " create"}) {
    const std::string Tail = Suffix;
    if (Rest.size() > Tail.size() &&
        Rest.compare(Rest.size() - Tail.size(), Tail.size(), Tail) == 0) {
      return OpenedName(Rest.substr(0, Rest.size() - Tail.size()));
    }
  }
  return Rest;
}

// Whether a file is at least a capsule header long and as long as its CapsuleImageSize says.
bool HeaderSizeHolds(const std::vector<uint8_t>& Data) {
  if (Data.size() < 28) {
    return false;
  }
  const uint32_t ImageSize =
      Data[24] | (Data[25] << 8) | (Data[26] << 16) | (static_cast<uint32_t>(Data[27]) << 24);
  return ImageSize == Data.size();
}

struct FileSeen {
  std::string Volume;
  std::string Name;
  int64_t Read = -1; // bytes of the whole-file read, -1 when none succeeded
  std::string OpenRefused;
  std::string DeleteRefused;
  bool Deleted = false;
  bool Delivered = false; // a SetImage or handler call followed its read
  bool Recorded = false;  // result records followed its read
};

// One capsule of the pass: where it came from, whether it was saved to the backup, its calls.
struct CapsuleSeen {
  std::string Source;
  bool BackedUp = false;
  bool Handler = false; // handed whole to a capsule handler: one call, then the capsule ends
  bool Used = false;    // it has calls or records, so a new save or read starts another
  Json Calls = Json::array();
};

Json Build(const emu::board::BootResult& Boot) {
  std::map<std::string, FileSeen> Files; // by volume and name
  std::vector<std::string> Order;
  std::vector<CapsuleSeen> Capsules;
  Json Records = Json::array();
  std::string Source = "capsule HOB";
  std::string SourceFile; // the key in Files of the file being delivered
  bool Fresh = true;      // the next call starts a capsule of its own
  auto Current = [&]() -> CapsuleSeen& {
    if (Fresh || Capsules.empty()) {
      Capsules.push_back(CapsuleSeen{.Source = Source});
      Fresh = false;
    }
    return Capsules.back();
  };
  auto Key = [](const std::string& Volume, const std::string& Name) { return Volume + " " + Name; };
  for (const emu::TraceRecord& R : Boot.Records) {
    std::string Volume, Rest;
    if (R.Kind == emu::TraceKind::Effect && R.Service.rfind("File.", 0) == 0 &&
        SplitVolume(R.Detail, &Volume, &Rest)) {
      const std::string Entry = kDirectory + " entry ";
      if (IsCall(R, "File.Read") && Rest.rfind(Entry, 0) == 0 && R.Status == EFI_SUCCESS) {
        std::string Name = Rest.substr(Entry.size());
        if (Name != "." && Name != ".." && !Files.count(Key(Volume, Name))) {
          Files[Key(Volume, Name)] = FileSeen{.Volume = Volume, .Name = Name};
          Order.push_back(Key(Volume, Name));
        }
      } else if (IsCall(R, "File.Open") && R.Status != EFI_SUCCESS) {
        std::string Name = OpenedName(Rest);
        if (Files.count(Key(Volume, Name))) {
          Files[Key(Volume, Name)].OpenRefused = emu::StatusText(R.Status);
        }
      } else if (IsCall(R, "File.Read") && R.Status == EFI_SUCCESS &&
                 Rest.rfind(kDirectory + "\\", 0) == 0) {
        std::string Name;
        int64_t Count = 0;
        if (SplitBytes(Rest.substr(kDirectory.size() + 1), &Name, &Count) &&
            Files.count(Key(Volume, Name))) {
          Files[Key(Volume, Name)].Read = Count;
          Source = "file " + Name;
          SourceFile = Key(Volume, Name);
          Fresh = true;
        }
      } else if (IsCall(R, "File.Read") && R.Status == EFI_SUCCESS &&
                 Rest.rfind(kBackup + " ", 0) == 0) {
        Source = "backup file";
        SourceFile.clear();
        Fresh = true;
      } else if (IsCall(R, "File.Write") && Rest.rfind(kBackup + " ", 0) == 0) {
        // The first piece of a save starts the capsule from a capsule HOB it belongs to.
        if (!Capsules.empty() && Capsules.back().Used) {
          Fresh = true;
        }
        Current().BackedUp = true;
      } else if (IsCall(R, "File.Delete") && Rest.rfind(kDirectory + "\\", 0) == 0) {
        std::string Name = OpenedName(Rest.substr(kDirectory.size() + 1));
        if (Files.count(Key(Volume, Name))) {
          if (R.Status == EFI_SUCCESS) {
            Files[Key(Volume, Name)].Deleted = true;
          } else {
            Files[Key(Volume, Name)].DeleteRefused = emu::StatusText(R.Status);
          }
        }
      }
      continue;
    }
    bool SetImage = R.Service == "FMP.SetImage";
    bool Handler = R.Service == "CapsuleHandler.ProcessCapsule";
    bool Lost = R.Kind == emu::TraceKind::PowerLoss;
    if ((SetImage || Handler) && (R.Kind == emu::TraceKind::Effect || Lost)) {
      // A capsule handler takes a whole capsule in one call; SetImage calls after it are another.
      if (Handler || (!Capsules.empty() && Capsules.back().Handler)) {
        Fresh = true;
      }
      CapsuleSeen& Capsule = Current();
      Capsule.Handler = Handler;
      Capsule.Used = true;
      if (!SourceFile.empty()) {
        Files[SourceFile].Delivered = true;
      }
      Capsule.Calls.push_back(Json{{"call", SetImage ? "SetImage" : "capsule handler"},
                                   {"what", Lost ? "power lost in the call" : R.Detail},
                                   {"status", Lost ? "power loss" : emu::StatusText(R.Status)}});
    }
    bool Written = R.Kind == emu::TraceKind::VariableWritten;
    if ((Written || R.Kind == emu::TraceKind::VariableRefused) &&
        emu::SameGuid(R.Guid, kReportGuid) && R.Name.rfind(u"Capsule", 0) == 0 &&
        R.Name != u"CapsuleLast" && R.Name != u"CapsuleMax") {
      Records.push_back(Json{{"name", emu::Utf8(R.Name)},
                             {"status", emu::StatusText(Written ? EFI_SUCCESS : R.Status)}});
      if (!Capsules.empty() && Capsules.back().Handler) {
        Fresh = true;
      }
      Current().Used = true; // an FMP capsule's records, calls or none
      if (!SourceFile.empty()) {
        Files[SourceFile].Recorded = true;
      }
    }
  }
  Json CapsulesJson = Json::array();
  for (const CapsuleSeen& C : Capsules) {
    CapsulesJson.push_back(
        Json{{"source", C.Source}, {"backed-up", C.BackedUp}, {"calls", C.Calls}});
  }
  std::u16string HandedOff; // a hand-off of this boot, not one an earlier boot left
  bool HandOffWritten = false;
  for (const emu::TraceRecord& R : Boot.Records) {
    HandOffWritten = HandOffWritten ||
                     (R.Kind == emu::TraceKind::VariableWritten &&
                      R.Name == u"FlashUpdateImageName" && emu::SameGuid(R.Guid, kFlashUpdateGuid));
  }
  for (const auto& V : Boot.Variables) {
    if (!HandOffWritten) {
      break;
    }
    if (V.Name == u"FlashUpdateImageName" && emu::SameGuid(V.Guid, kFlashUpdateGuid)) {
      for (size_t I = 42; I + 1 < V.Data.size() && I < 554; I += 2) {
        char16_t C = static_cast<char16_t>(V.Data[I] | (V.Data[I + 1] << 8));
        if (C == 0) {
          break;
        }
        HandedOff += C;
      }
    }
  }
  const auto* Contents = Boot.Parts.Find<emu::board::VolumeContents>();
  // The node of a file in the capsule directory, at the end of the boot or at its start.
  auto NodeOf = [&](const FileSeen& F, bool AtStart) -> const emu::FileNode* {
    if (Contents == nullptr) {
      return nullptr;
    }
    std::u16string Path;
    emu::Ucs2FromUtf8(kDirectory + "\\" + F.Name, &Path);
    for (const auto& V : AtStart ? Contents->AtStart : Contents->Volumes) {
      if (V.Name == F.Volume) {
        return V.Find(Path);
      }
    }
    return nullptr;
  };
  Json FilesJson = Json::array();
  for (const std::string& K : Order) {
    const FileSeen& F = Files[K];
    std::string Fate, Why;
    const emu::FileNode* Node = NodeOf(F, false);
    const emu::FileNode* Start = NodeOf(F, true);
    const emu::FileNode* Seen = Node != nullptr ? Node : Start;
    const uint64_t Attributes = Seen != nullptr ? Seen->Attributes : 0;
    if (F.Deleted) {
      Fate = "deleted";
      if (F.Delivered) {
        Why = "its capsule was delivered";
      } else if (F.Recorded) {
        Why = "its capsule was recorded, no instance took a payload";
      } else if (Start != nullptr && !HeaderSizeHolds(Start->Data)) {
        Why = "not delivered: its size disagrees with its header";
      } else {
        Why = "not delivered: its capsule was dropped";
      }
    } else {
      Fate = "kept";
      if (Seen != nullptr && Seen->IsDirectory()) {
        Why = "a directory";
      } else if ((Attributes & (EFI_FILE_HIDDEN | EFI_FILE_SYSTEM)) != 0) {
        Why = "hidden or system: the listing leaves it out";
      } else if ((Attributes & EFI_FILE_READ_ONLY) != 0) {
        Why = "read-only";
      } else if (!HandedOff.empty() && emu::Utf8(HandedOff) == "EFI/UpdateCapsule/" + F.Name) {
        Why = "a flash image, handed off through FlashUpdateImageName";
      } else if (!F.OpenRefused.empty()) {
        Why = "could not be opened for writing (" + F.OpenRefused + ")";
      } else if ((F.Delivered || F.Recorded) && !F.DeleteRefused.empty()) {
        Why = "delivered, but its Delete answered " + F.DeleteRefused;
      } else if (F.Delivered || F.Recorded) {
        Why = "delivered, but not deleted";
      } else if (F.Read == 0 || (Seen != nullptr && Seen->Data.empty())) {
        Why = "empty";
      } else if (F.Read < 0 && Boot.Reset) {
        Why = "the pass ended with the reset before it";
      } else if (F.Read < 0) {
        Why = "could not be read";
      } else {
        Why = "a flash image, not handed off";
      }
    }
    FilesJson.push_back(Json{{"volume", F.Volume}, {"name", F.Name}, {"fate", Fate}, {"why", Why}});
  }
  if (FilesJson.empty() && CapsulesJson.empty() && Records.empty() && HandedOff.empty()) {
    return nullptr;
  }
  Json Reset = nullptr;
  if (Boot.Reset && !Boot.Reset->PowerLoss && !Boot.Reset->Hang && !Boot.Reset->Breach) {
    Reset = Boot.Reset->Type == EfiResetCold   ? "cold"
            : Boot.Reset->Type == EfiResetWarm ? "warm"
                                               : "other";
  } else if (Boot.Reset && Boot.Reset->PowerLoss) {
    Reset = "power loss";
  }
  return Json{{"files", FilesJson},
              {"capsules", CapsulesJson},
              {"records", Records},
              {"flash-image", TextOrNull(emu::Utf8(HandedOff))},
              {"reset", Reset}};
}

// Adapts Build, which returns its value so that it can return null early, to the form a report
// section needs.
void BuildRoad(const emu::board::BootResult& Boot, Json& Out) {
  Out["capsule-road"] = Build(Boot);
}

void PrintRoad(const Json& Boot, std::ostream& Out) {
  const Json& Road = Boot["capsule-road"];
  if (Road.is_null()) {
    return;
  }
  Out << "  Capsule road\n";
  for (const auto& F : Road["files"]) {
    Out << "    file " << F["volume"].get<std::string>() << " " << F["name"].get<std::string>()
        << ": " << F["fate"].get<std::string>() << ", " << F["why"].get<std::string>() << "\n";
  }
  for (const auto& C : Road["capsules"]) {
    Out << "    capsule from " << C["source"].get<std::string>()
        << (C["backed-up"].get<bool>() ? " (backed up)" : "") << "\n";
    for (const auto& Call : C["calls"]) {
      Out << "      " << Call["call"].get<std::string>() << " " << Call["what"].get<std::string>()
          << ": " << Call["status"].get<std::string>() << "\n";
    }
  }
  for (const auto& R : Road["records"]) {
    Out << "    record " << R["name"].get<std::string>()
        << " written: " << R["status"].get<std::string>() << "\n";
  }
  // Null when nothing was handed off in this boot, even if an earlier boot left the variable
  // behind.
  if (!Road["flash-image"].is_null()) {
    Out << "    flash image handed off: " << Road["flash-image"].get<std::string>() << "\n";
  }
  if (!Road["reset"].is_null()) {
    Out << "    ended by: " << Road["reset"].get<std::string>() << " reset\n";
  }
}

} // namespace

// Pairs the builder and the printer, which must agree on the "capsule-road" key and the fields
// under it.
extern const ReportSection kCapsuleRoadSection = {BuildRoad, PrintRoad};

} // namespace dxe_tools
