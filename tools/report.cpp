// Builds the report's data model from the boots' results and prints it as text.
#include "tools/report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "common/firmware_services/efi_boot_services.h"
#include "platform/board/hob_records.h"
#include "tools/scenario_json.h"
#include "tools/smbios_decode.h"

namespace dxe_tools {
namespace {

using emu::TraceKind;
using emu::TraceRecord;
using Json = nlohmann::ordered_json;

std::string Hex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof(Text), "0x%0*llX", Digits, static_cast<unsigned long long>(Value));
  return Text;
}

std::string StatusText(EFI_STATUS Status) {
  const char* Name = StatusName(Status);
  return Name ? Name : Hex(Status, 16);
}

std::string TplName(EFI_TPL Tpl) {
  switch (Tpl) {
  case 4:
    return "TPL_APPLICATION";
  case 8:
    return "TPL_CALLBACK";
  case 16:
    return "TPL_NOTIFY";
  case 31:
    return "TPL_HIGH_LEVEL";
  }
  return "TPL " + std::to_string(Tpl);
}

const char* ResetName(EFI_RESET_TYPE Type) {
  switch (Type) {
  case EfiResetCold:
    return "cold";
  case EfiResetWarm:
    return "warm";
  case EfiResetShutdown:
    return "shutdown";
  case EfiResetPlatformSpecific:
    return "platform-specific";
  }
  return "unknown";
}

std::string AttributesText(uint32_t Attributes) {
  static constexpr std::pair<uint32_t, const char*> kNames[] = {
      {0x01, "NV"}, {0x02, "BS"}, {0x04, "RT"}, {0x08, "HR"},
      {0x10, "AW"}, {0x20, "AT"}, {0x40, "AP"}};
  std::string Text;
  for (const auto& [Bit, Name] : kNames) {
    if (Attributes & Bit) {
      Text += (Text.empty() ? "" : "|") + std::string(Name);
    }
  }
  return Text.empty() ? "none" : Text;
}

// Microseconds with one decimal, from nanoseconds.
std::string Micros(uint64_t Ns) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%llu.%llu µs", static_cast<unsigned long long>(Ns / 1000),
                static_cast<unsigned long long>(Ns % 1000 / 100));
  return Text;
}

std::string FunctionName(const std::string& CodeName) {
  return emu::board::BootResult::FunctionName(CodeName);
}

Json OriginJson(const emu::TraceOrigin& Origin) {
  return {{"image", Origin.Image},
          {"callback", FunctionName(Origin.Callback)},
          {"code", Origin.Callback},
          {"event", Origin.Event}};
}

const char* GroupName(const EFI_GUID& Group) {
  static constexpr std::pair<const EFI_GUID*, const char*> kGroups[] = {
      {&EFI_EVENT_GROUP_END_OF_DXE, "end of DXE"},
      {&EFI_EVENT_GROUP_READY_TO_BOOT, "ready to boot"},
      {&EFI_EVENT_GROUP_EXIT_BOOT_SERVICES, "exit boot services"},
      {&EFI_EVENT_GROUP_VIRTUAL_ADDRESS_CHANGE, "virtual-address change"},
  };
  for (const auto& [Guid, Name] : kGroups) {
    if (std::memcmp(Guid, &Group, sizeof(EFI_GUID)) == 0) {
      return Name;
    }
  }
  return nullptr;
}

Json StepJson(const emu::board::BootResult& Boot, const emu::board::TimelineStep& Step) {
  Json Activity = Json::array();
  for (size_t I = Step.FirstRecord; I < Step.EndRecord && I < Boot.Records.size(); ++I) {
    const TraceRecord& R = Boot.Records[I];
    if (R.Kind == TraceKind::ImageStarted) {
      Activity.push_back({{"kind", "entry point"},
                          {"driver", R.Origin.Image},
                          {"status", StatusText(R.Status)},
                          {"duration-ns", R.DurationNs}});
    } else if (R.Kind == TraceKind::CallbackRun) {
      Activity.push_back(
          {{"kind", "callback"},
           {"driver", R.Origin.Image},
           {"callback", FunctionName(R.Origin.Callback.empty() ? R.Detail : R.Origin.Callback)},
           {"event", R.Event ? R.Event : R.Origin.Event},
           {"tpl", TplName(R.Tpl)},
           {"duration-ns", R.DurationNs}});
    } else if (R.Kind == TraceKind::Reset || R.Kind == TraceKind::PowerLoss) {
      Activity.push_back({{"kind", R.Kind == TraceKind::Reset ? "reset" : "power loss"},
                          {"by", OriginJson(R.Origin)},
                          {"detail", R.Detail + R.Service}});
    }
  }
  return {{"step", Step.Name},
          {"start-ns", Step.StartNs},
          {"duration-ns", Step.EndNs - Step.StartNs},
          {"activity", Activity}};
}

Json BootJson(const emu::board::BootResult& Boot) {
  Json Out;
  Out["boot"] = Boot.Index + 1;
  Out["virtual-time-ns"] = Boot.EndNs;
  if (Boot.Reset) {
    const emu::ResetRecord& R = *Boot.Reset;
    Out["ended-by"] = {{"reset", R.Breach      ? "breach"
                                 : R.PowerLoss ? "power loss"
                                               : ResetName(R.Type)},
                       {"status", StatusText(R.Status)},
                       {"data", Utf8(R.Data)},
                       {"service", R.Service},
                       {"by", OriginJson(R.Origin)},
                       {"time-ns", R.TimeNs}};
  } else {
    Out["ended-by"] = nullptr;
  }
  Json Images = Json::array();
  for (const auto& Image : Boot.Images) {
    Images.push_back({{"name", Image.Name},
                      {"started", Image.Started},
                      {"entry-status", StatusText(Image.EntryStatus)}});
  }
  Out["images"] = Images;
  Json Timeline = Json::array();
  for (const auto& Step : Boot.Steps) {
    Timeline.push_back(StepJson(Boot, Step));
  }
  Out["timeline"] = Timeline;
  Json Post = Json::array();
  for (const auto& Code : Boot.PostCodes) {
    Post.push_back({{"value", Hex(Code.Value, 2)}, {"time-ns", Code.TimeNs}});
  }
  Out["post-codes"] = Post;
  Json StatusCodes = Json::array();
  for (const auto& Code : Boot.StatusCodes) {
    StatusCodes.push_back({{"type", Hex(Code.CodeType, 8)},
                           {"value", Hex(Code.Value, 8)},
                           {"handlers", Code.HandlersCalled},
                           {"time-ns", Code.TimeNs}});
  }
  Out["status-codes"] = StatusCodes;
  Json Smbios = Json::array();
  for (const auto& S : Boot.Smbios) {
    Json Decoded = DecodeSmbiosStructure(S.Bytes);
    Decoded["added-by"] = OriginJson(S.AddedBy);
    Smbios.push_back(Decoded);
  }
  Out["smbios-protocol"] = !Boot.SmbiosDump.empty(); // the table always holds its end record
  Out["smbios"] = Smbios;

  Json Written = Json::array(), Deleted = Json::array(), Armed = Json::array(),
       Closed = Json::array(), LeftOver = Json::array(), Leaks = Json::array(),
       Breaches = Json::array(), Faults = Json::array(), Converted = Json::array();
  for (const TraceRecord& R : Boot.Records) {
    switch (R.Kind) {
    case TraceKind::VariableWritten:
      Written.push_back({{"name", Utf8(R.Name)},
                         {"guid", emu::board::GuidText(R.Guid)},
                         {"attributes", AttributesText(R.Attributes)},
                         {"size", R.Size},
                         {"status", StatusText(R.Status)},
                         {"by", OriginJson(R.Origin)}});
      break;
    case TraceKind::VariableDeleted:
      Deleted.push_back({{"name", Utf8(R.Name)},
                         {"guid", emu::board::GuidText(R.Guid)},
                         {"by", OriginJson(R.Origin)}});
      break;
    case TraceKind::EventCreated: {
      Json E = {{"event", R.Event},
                {"tpl", TplName(R.Tpl)},
                {"notify", FunctionName(R.Detail)},
                {"code", R.Detail},
                {"by", OriginJson(R.Origin)}};
      bool InGroup = R.Guid.Data1 || R.Guid.Data2 || R.Guid.Data3;
      const char* Group = GroupName(R.Guid);
      E["group"] = !InGroup ? Json(nullptr)
                   : Group  ? Json(Group)
                            : Json(emu::board::GuidText(R.Guid));
      Armed.push_back(E);
      break;
    }
    case TraceKind::EventClosed:
      Closed.push_back({{"event", R.Event}, {"by", OriginJson(R.Origin)}});
      break;
    case TraceKind::PoolLeftOver:
      LeftOver.push_back(
          {{"by", OriginJson(R.Origin)}, {"bytes", R.Size}, {"allocations", R.Value}});
      break;
    case TraceKind::PoolLeak:
      Leaks.push_back({{"by", OriginJson(R.Origin)},
                       {"bytes", R.Size},
                       {"address", Hex(R.Value, 16)},
                       {"detail", R.Detail}});
      break;
    case TraceKind::Breach:
      Breaches.push_back(
          {{"service", R.Service}, {"detail", R.Detail}, {"by", OriginJson(R.Origin)}});
      break;
    case TraceKind::FaultInjected:
      Faults.push_back({{"service", R.Service},
                        {"ordinal", R.Value},
                        {"status", StatusText(R.Status)},
                        {"by", OriginJson(R.Origin)}});
      break;
    case TraceKind::PointerConverted:
      Converted.push_back({{"by", OriginJson(R.Origin)},
                           {"from", Hex(R.Value, 16)},
                           {"to", Hex(R.Size, 16)},
                           {"status", StatusText(R.Status)}});
      break;
    default:
      break;
    }
  }
  Out["variables-written"] = Written;
  Out["variables-deleted"] = Deleted;
  Out["events-armed"] = Armed;
  Out["events-closed"] = Closed;
  Out["pool-left-over"] = LeftOver;
  Out["pool-leaked"] = Leaks;
  Out["breaches"] = Breaches;
  Out["faults-injected"] = Faults;
  Out["pointers-converted"] = Converted;
  Json Variables = Json::array();
  for (const auto& V : Boot.Variables) {
    Variables.push_back({{"name", Utf8(V.Name)},
                         {"guid", emu::board::GuidText(V.Guid)},
                         {"attributes", AttributesText(V.Attributes)},
                         {"size", V.Data.size()}});
  }
  Out["variables-at-end"] = Variables;
  // Events still open at the end, and the deepest stack use of each image's runs.
  Json OpenAtEnd = Json::array(), Stack = Json::object();
  for (const TraceRecord& R : Boot.Records) {
    if (R.Kind == TraceKind::EventStillArmed) {
      OpenAtEnd.push_back({{"event", R.Event}, {"notify", R.Detail}, {"by", OriginJson(R.Origin)}});
    } else if (R.Kind == TraceKind::StackHighWater) {
      Stack[R.Origin.Image] = std::max(Stack.value(R.Origin.Image, uint64_t{0}), R.Size);
    }
  }
  Out["events-open-at-end"] = OpenAtEnd;
  Out["stack-high-water"] = Stack;
  return Out;
}

std::string ByText(const Json& By) {
  std::string Image = By.value("image", "");
  std::string Callback = By.value("callback", "");
  if (Image.empty() || Image == "platform") {
    return "platform";
  }
  return Callback.empty() ? Image + " entry point" : Image + " " + Callback;
}

void PrintSection(std::ostringstream& Out, const char* Title, const Json& Items) {
  Out << "  " << Title << ": ";
  if (Items.empty()) {
    Out << "none\n";
    return;
  }
  Out << Items.size() << "\n";
}

void PrintSmbios(std::ostringstream& Out, const Json& S) {
  Out << "    Handle " << S.value("handle", "?") << ", type " << S.value("type", 0) << " ("
      << S.value("name", "") << "), length " << S.value("length", 0) << ", " << S.value("size", 0)
      << " bytes, added by " << ByText(S["added-by"]) << "\n";
  if (S.contains("problem")) {
    Out << "      problem: " << S["problem"].get<std::string>() << "\n";
  }
  if (S.contains("fields")) {
    for (const auto& Field : S["fields"]) {
      Out << "      " << Field[0].get<std::string>() << ": " << Field[1].get<std::string>() << "\n";
    }
  }
  if (S.contains("entries")) {
    Out << "      Entries: " << S["entries"].size() << "\n";
    size_t Number = 1;
    for (const auto& E : S["entries"]) {
      Out << "        " << Number++ << ". " << E["name"].get<std::string>();
      if (!E["value"].is_null()) {
        Out << " = " << E["value"].get<std::string>();
      }
      Out << ", version " << E["version"].get<std::string>() << "\n";
    }
  }
  if (S.contains("formatted-area")) {
    Out << "      Formatted area: " << S["formatted-area"].get<std::string>() << "\n";
  }
  if (!S.contains("fields") && S.contains("strings")) {
    size_t Number = 1;
    for (const auto& Text : S["strings"]) {
      Out << "      String " << Number++ << ": " << Text.get<std::string>() << "\n";
    }
  }
}

void PrintBoot(std::ostringstream& Out, const Json& Boot, size_t Count) {
  Out << "Boot " << Boot["boot"].get<unsigned>() << " of " << Count << "\n";
  const Json& Ended = Boot["ended-by"];
  if (Ended.is_null()) {
    Out << "  Ran to the virtual-address change in " << Micros(Boot["virtual-time-ns"]) << "\n";
  } else {
    std::string Kind = Ended["reset"];
    if (Kind == "power loss") {
      Out << "  Ended by a power loss at " << Ended["service"].get<std::string>() << " in "
          << ByText(Ended["by"]) << " at " << Micros(Ended["time-ns"]) << "\n";
    } else {
      Out << "  Ended by a " << Kind << " reset from " << ByText(Ended["by"]) << " at "
          << Micros(Ended["time-ns"]) << " (status " << Ended["status"].get<std::string>();
      if (!Ended["data"].get<std::string>().empty()) {
        Out << ", data \"" << Ended["data"].get<std::string>() << "\"";
      }
      Out << ")\n";
    }
  }
  for (const auto& Image : Boot["images"]) {
    Out << "  Image " << Image["name"].get<std::string>() << ": "
        << (Image["started"].get<bool>()
                ? "entry point returned " + Image["entry-status"].get<std::string>()
            : Ended.is_null() ? std::string("not started")
                              : std::string("the boot ended before its entry point returned"))
        << "\n";
  }

  Out << "  Timeline\n";
  for (const auto& Step : Boot["timeline"]) {
    char Line[160];
    std::snprintf(Line, sizeof(Line), "    %12s  %-28s %s\n", Micros(Step["start-ns"]).c_str(),
                  Step["step"].get<std::string>().c_str(), Micros(Step["duration-ns"]).c_str());
    Out << Line;
    for (const auto& A : Step["activity"]) {
      std::string Kind = A["kind"];
      if (Kind == "entry point") {
        Out << "                    entry point of " << A["driver"].get<std::string>()
            << " returned " << A["status"].get<std::string>() << ", " << Micros(A["duration-ns"])
            << "\n";
      } else if (Kind == "callback") {
        Out << "                    callback " << A["driver"].get<std::string>() << " "
            << A["callback"].get<std::string>() << " (event " << A["event"].get<uint64_t>() << ", "
            << A["tpl"].get<std::string>() << "), " << Micros(A["duration-ns"]) << "\n";
      } else {
        Out << "                    " << Kind << " from " << ByText(A["by"]) << "\n";
      }
    }
  }

  PrintSection(Out, "POST codes", Boot["post-codes"]);
  for (const auto& Code : Boot["post-codes"]) {
    Out << "    " << Code["value"].get<std::string>() << " at " << Micros(Code["time-ns"]) << "\n";
  }
  PrintSection(Out, "Status codes reported", Boot["status-codes"]);
  for (const auto& Code : Boot["status-codes"]) {
    size_t Handlers = Code["handlers"].get<size_t>();
    Out << "    type " << Code["type"].get<std::string>() << " value "
        << Code["value"].get<std::string>() << " to " << Handlers
        << (Handlers == 1 ? " handler" : " handlers") << " at " << Micros(Code["time-ns"]) << "\n";
  }
  if (Boot["smbios-protocol"].get<bool>()) {
    PrintSection(Out, "SMBIOS structures", Boot["smbios"]);
  } else {
    Out << "  SMBIOS structures: no SMBIOS protocol in this boot\n";
  }
  for (const auto& S : Boot["smbios"]) {
    PrintSmbios(Out, S);
  }
  PrintSection(Out, "Variables written", Boot["variables-written"]);
  for (const auto& V : Boot["variables-written"]) {
    Out << "    " << V["name"].get<std::string>() << " " << V["guid"].get<std::string>() << " "
        << V["attributes"].get<std::string>() << ", " << V["size"].get<uint64_t>() << " bytes, "
        << V["status"].get<std::string>() << ", by " << ByText(V["by"]) << "\n";
  }
  PrintSection(Out, "Variables deleted", Boot["variables-deleted"]);
  for (const auto& V : Boot["variables-deleted"]) {
    Out << "    " << V["name"].get<std::string>() << " " << V["guid"].get<std::string>() << ", by "
        << ByText(V["by"]) << "\n";
  }
  PrintSection(Out, "Events armed", Boot["events-armed"]);
  for (const auto& E : Boot["events-armed"]) {
    Out << "    event " << E["event"].get<uint64_t>() << " " << E["tpl"].get<std::string>() << " "
        << E["notify"].get<std::string>();
    if (!E["group"].is_null()) {
      Out << " in group " << E["group"].get<std::string>();
    }
    Out << ", by " << ByText(E["by"]) << "\n";
  }
  PrintSection(Out, "Events closed", Boot["events-closed"]);
  for (const auto& E : Boot["events-closed"]) {
    Out << "    event " << E["event"].get<uint64_t>() << ", by " << ByText(E["by"]) << "\n";
  }
  PrintSection(Out, "Pool left over after a callback", Boot["pool-left-over"]);
  for (const auto& P : Boot["pool-left-over"]) {
    Out << "    " << P["bytes"].get<uint64_t>() << " bytes in " << P["allocations"].get<uint64_t>()
        << " allocations after " << ByText(P["by"]) << "\n";
  }
  PrintSection(Out, "Memory never freed", Boot["pool-leaked"]);
  for (const auto& P : Boot["pool-leaked"]) {
    Out << "    " << P["bytes"].get<uint64_t>() << " bytes at " << P["address"].get<std::string>()
        << " from " << ByText(P["by"]);
    if (!P["detail"].get<std::string>().empty()) {
      Out << " (" << P["detail"].get<std::string>() << ")";
    }
    Out << "\n";
  }
  PrintSection(Out, "Rule breaches", Boot["breaches"]);
  for (const auto& B : Boot["breaches"]) {
    Out << "    " << B["service"].get<std::string>() << ": " << B["detail"].get<std::string>()
        << ", by " << ByText(B["by"]) << "\n";
  }
  PrintSection(Out, "Events open at the end", Boot["events-open-at-end"]);
  for (const auto& E : Boot["events-open-at-end"]) {
    Out << "    event " << E["event"].get<uint64_t>() << " " << E["notify"].get<std::string>()
        << ", by " << ByText(E["by"]) << "\n";
  }
  for (const auto& [Image, Bytes] : Boot["stack-high-water"].items()) {
    Out << "  Stack high-water of " << Image << ": " << Bytes.get<uint64_t>() << " bytes\n";
  }
  if (!Boot["faults-injected"].empty()) {
    PrintSection(Out, "Faults injected", Boot["faults-injected"]);
    for (const auto& F : Boot["faults-injected"]) {
      Out << "    " << F["service"].get<std::string>() << " call " << F["ordinal"].get<uint64_t>()
          << " failed with " << F["status"].get<std::string>() << ", in " << ByText(F["by"])
          << "\n";
    }
  }
  Out << "\n";
}

} // namespace

std::string Utf8(const std::u16string& Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C < 0x80) {
      Out += static_cast<char>(C);
    } else if (C < 0x800) {
      Out += static_cast<char>(0xC0 | (C >> 6));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    } else {
      Out += static_cast<char>(0xE0 | (C >> 12));
      Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
      Out += static_cast<char>(0x80 | (C & 0x3F));
    }
  }
  return Out;
}

std::string OriginText(const emu::TraceOrigin& Origin) {
  return ByText(OriginJson(Origin));
}

Json BuildReport(const emu::board::Scenario& Board,
                 const std::vector<emu::board::BootResult>& Boots) {
  Json Out;
  Out["scenario"] = Board.Name;
  Json List = Json::array();
  for (const auto& Boot : Boots) {
    List.push_back(BootJson(Boot));
  }
  Out["boots"] = List;
  return Out;
}

std::string RenderReportText(const Json& Report) {
  std::ostringstream Out;
  std::string Name = Report.value("scenario", "");
  Out << "Scenario: " << (Name.empty() ? "(unnamed)" : Name) << "\n\n";
  for (const auto& Boot : Report["boots"]) {
    PrintBoot(Out, Boot, Report["boots"].size());
  }
  return Out.str();
}

} // namespace dxe_tools
