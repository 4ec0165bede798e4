// Scenario files: the top level and the "boots" list walked here, every other key by the group
// that owns it (tools/scenario/scenario_keys_registry.cpp); the first problem found ends the
// parse with a message that names its key path.
#include "tools/scenario_json.h"

#include "platform/capsule_services/capsule_service_settings.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tools/scenario/host_files.h"
#include "tools/scenario/image_files.h"
#include "tools/scenario/scenario_keys.h"

namespace dxe_tools {
namespace {

using emu::board::BootSpec;
using emu::board::Scenario;
using Json = nlohmann::ordered_json;

constexpr uint64_t kMaxBoots = 1000;

// The keys an object may hold: Own first, then the groups' names (scenario or boot keys).
std::vector<const char*> KnownKeys(std::initializer_list<const char*> Own, bool ScenarioScope) {
  std::vector<const char*> Known(Own);
  if (ScenarioScope) {
    for (const ScenarioKeys* Group : AllScenarioKeys()) {
      if (Group->ReadScenario) {
        Known.insert(Known.end(), Group->Names.begin(), Group->Names.end());
      }
    }
    Known.insert(Known.end(), {"boots", "boot-count"});
  }
  for (const ScenarioKeys* Group : AllScenarioKeys()) {
    if (Group->ReadBoot) {
      Known.insert(Known.end(), Group->Names.begin(), Group->Names.end());
    }
  }
  return Known;
}

void ReadBootKeys(const ScenarioNode& N, BootSpec& Spec) {
  for (const ScenarioKeys* Group : AllScenarioKeys()) {
    if (Group->ReadBoot) {
      Group->ReadBoot(N, Spec);
    }
  }
}

Scenario ReadScenario(const ScenarioNode& Top) {
  if (!Top.Value.is_object()) {
    Top.Fail("expected a JSON object at the top level");
  }
  Top.Object(KnownKeys({"name", "description"}, true));
  Scenario Board;
  if (Top.Has("name")) {
    Board.Name = Top.Key("name").String();
  }
  if (Top.Has("description")) {
    Top.Key("description").String();
  }
  for (const ScenarioKeys* Group : AllScenarioKeys()) {
    if (Group->ReadScenario) {
      Group->ReadScenario(Top, Board);
    }
  }
  BootSpec Common;
  ReadBootKeys(Top, Common);
  if (Top.Has("boots")) {
    ScenarioNode Boots = Top.Key("boots");
    Boots.Array();
    if (Boots.Value.size() > kMaxBoots) {
      Boots.Fail("expected at most " + std::to_string(kMaxBoots) + " boots");
    }
    const std::vector<const char*> BootKnown = KnownKeys({"description"}, false);
    for (size_t I = 0; I < Boots.Value.size(); ++I) {
      ScenarioNode Boot = Boots.Item(I);
      Boot.Object(BootKnown);
      if (Boot.Has("description")) {
        Boot.Key("description").String();
      }
      BootSpec Spec = Common;
      ReadBootKeys(Boot, Spec);
      Board.Boots.push_back(std::move(Spec));
    }
  }
  uint64_t Count = Board.Boots.empty() ? 1 : Board.Boots.size();
  if (Top.Has("boot-count")) {
    Count = Top.Key("boot-count").Integer(kMaxBoots, 1);
    if (Count < Board.Boots.size()) {
      Top.Key("boot-count")
          .Fail("expected at least as many boots as \"boots\" describes (" +
                std::to_string(Board.Boots.size()) + ")");
    }
  }
  while (Board.Boots.size() < Count) {
    Board.Boots.push_back(Board.Boots.empty() ? Common : Board.Boots.back());
  }
  // The OS of the boot before a boot calls UpdateCapsule for it: the first boot has none.
  if (const auto* First = Board.Boots.front().Parts.Find<emu::board::OsCapsuleRequests>();
      First != nullptr && !First->Capsules.empty()) {
    const bool InBoots = Top.Has("boots") && !Top.Key("boots").Value.empty() &&
                         Top.Key("boots").Item(0).Has("left-by-os");
    (InBoots ? Top.Key("boots").Item(0) : Top)
        .Key("left-by-os")
        .Key("update-capsule")
        .Fail("the first boot has no boot before it whose OS could call UpdateCapsule");
  }
  return Board;
}

// The library's text without its "[json.exception.out_of_range.406] " tag.
std::string LibraryMessage(const Json::exception& Failure) {
  std::string Message = Failure.what();
  size_t Tag = Message.find("] ");
  return Message.rfind("[json.exception.", 0) == 0 && Tag != std::string::npos
             ? Message.substr(Tag + 2)
             : Message;
}

// Follows the parse to refuse a key given twice in one object, which the library would otherwise
// settle silently by keeping the last; the message names the key's path.
class DuplicateKeyCheck {
public:
  bool operator()(int, Json::parse_event_t Event, Json& Parsed) {
    using Kind = Json::parse_event_t;
    switch (Event) {
    case Kind::object_start:
    case Kind::array_start:
      StepIntoElement();
      mFrames.push_back({Event == Kind::object_start, {}, {}, -1});
      break;
    case Kind::object_end:
    case Kind::array_end:
      if (!mFrames.empty()) {
        mFrames.pop_back();
      }
      break;
    case Kind::key: {
      Frame& Top = mFrames.back();
      Top.Key = Parsed.get<std::string>();
      if (!Top.Keys.insert(Top.Key).second) {
        throw ScenarioError{Path(), "the key is given twice in one object"};
      }
      break;
    }
    case Kind::value:
      StepIntoElement();
      break;
    }
    return true;
  }

private:
  struct Frame {
    bool Object;
    std::set<std::string> Keys;
    std::string Key;
    long Index;
  };
  void StepIntoElement() {
    if (!mFrames.empty() && !mFrames.back().Object) {
      ++mFrames.back().Index;
    }
  }
  std::string Path() const {
    std::string Out;
    for (const Frame& F : mFrames) {
      Out += F.Object ? (Out.empty() ? "" : ".") + F.Key : "[" + std::to_string(F.Index) + "]";
    }
    return Out;
  }
  std::vector<Frame> mFrames;
};

} // namespace

bool ParseScenario(std::string_view Text, std::string_view SourceName, Scenario* Out,
                   std::string* Error) {
  Json Document;
  try {
    Document = Json::parse(Text, DuplicateKeyCheck());
  } catch (const ScenarioError& Failure) {
    *Error = std::string(SourceName) + ": " + Failure.Path + ": " + Failure.Problem;
    return false;
  } catch (const Json::parse_error& Failure) {
    // The library's text reads "[json.exception.parse_error.101] parse error at line 3, ...".
    std::string Message = Failure.what();
    size_t At = Message.find(" at line ");
    Message = At == std::string::npos ? Message : Message.substr(At + 4);
    *Error = std::string(SourceName) + ": " + Message;
    return false;
  } catch (const Json::exception& Failure) {
    // A well-formed number the library cannot hold, such as 1e400.
    *Error = std::string(SourceName) + ": " + LibraryMessage(Failure);
    return false;
  }
  TakeImageFilesRead(); // nothing of an earlier parse
  SetScenarioFolder(std::filesystem::path(SourceName).parent_path());
  try {
    *Out = ReadScenario(ScenarioNode{Document, ""});
    // The image files the scenario embeds name the images loaded from them, in every boot.
    const emu::board::EmbeddedImageFiles Files = TakeImageFilesRead();
    if (!Files.Files.empty()) {
      for (emu::board::BootSpec& Boot : Out->Boots) {
        Boot.Parts.Get<emu::board::EmbeddedImageFiles>() = Files;
      }
    }
  } catch (const ScenarioError& Failure) {
    *Error = std::string(SourceName) + ": " + (Failure.Path.empty() ? "" : Failure.Path + ": ") +
             Failure.Problem;
    return false;
  } catch (const Json::exception& Failure) {
    *Error = std::string(SourceName) + ": " + LibraryMessage(Failure);
    return false;
  }
  return true;
}

bool LoadScenarioFile(const std::string& Path, Scenario* Out, std::string* Error) {
  if (Path == "-") {
    std::ostringstream Text;
    Text << std::cin.rdbuf();
    if (std::cin.bad()) {
      *Error = "standard input: cannot read the scenario";
      return false;
    }
    return ParseScenario(Text.str(), "standard input", Out, Error);
  }
  std::error_code Code;
  if (std::filesystem::is_directory(Path, Code)) {
    *Error = Path + ": is a folder, not a scenario file";
    return false;
  }
  std::ifstream File(Path, std::ios::binary);
  if (!File) {
    *Error = Path + ": cannot open the scenario file";
    return false;
  }
  std::ostringstream Text;
  Text << File.rdbuf();
  if (!File.good() && !File.eof()) {
    *Error = Path + ": cannot read the scenario file";
    return false;
  }
  return ParseScenario(Text.str(), Path, Out, Error);
}

} // namespace dxe_tools
