// Per-boot summary lines and the --fail-on checks, read from the report's JSON alone.
#include "tools/boot_summary.h"

#include <cstdint>

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// A missing key and a value that is not an array both count as 0, so a boot without the list reads
// as having none of that record.
size_t CountOf(const Json& Boot, const char* Key) {
  auto Found = Boot.find(Key);
  return Found != Boot.end() && Found->is_array() ? Found->size() : 0;
}

std::string Counted(size_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// "ran to the end", "cold reset", "power loss"
std::string EndText(const Json& Boot) {
  auto Ended = Boot.find("ended-by");
  if (Ended == Boot.end() || !Ended->is_object()) {
    return "ran to the end";
  }
  // The reset's name picks the wording: "cold" becomes "cold reset", "power loss" stands alone,
  // and an object without a name gives just "ended".
  std::string Reset = Ended->value("reset", "");
  if (Reset.empty()) {
    return "ended";
  }
  return Reset == "power loss" ? Reset : Reset + " reset";
}

bool ResetEnded(const Json& Boot) {
  auto Ended = Boot.find("ended-by");
  return Ended != Boot.end() && Ended->is_object();
}

} // namespace

const std::vector<FailKind>& AllFailKinds() {
  // A null report key marks the kind that has no list to count; FailedChecks asks ResetEnded for
  // it instead.
  static const std::vector<FailKind> kKinds = {
      {"breach", "breaches", "a firmware rule broken"},
      {"leak", "pool-leaked", "memory never freed"},
      {"left-over", "pool-left-over", "pool a callback still held when it returned"},
      {"armed", "events-open-at-end", "an event still armed when the boot ended"},
      {"fault", "faults-injected", "a fault the scenario injected"},
      {"reset", nullptr, "a boot ended by a reset or a power loss"},
  };
  return kKinds;
}

bool ParseFailKinds(std::string_view List, std::vector<std::string>* Kinds, std::string* Error) {
  size_t At = 0;
  // The test is <= so that the empty name after a trailing comma is still seen: in "breach," the
  // second name starts at 7, the list's size, and is refused. An empty list is refused the same
  // way.
  while (At <= List.size()) {
    size_t End = List.find(',', At);
    std::string_view Name = List.substr(At, End == std::string_view::npos ? End : End - At);
    bool Known = false;
    for (const FailKind& Kind : AllFailKinds()) {
      Known = Known || Name == Kind.Name;
    }
    if (!Known) {
      std::string Names;
      for (const FailKind& Kind : AllFailKinds()) {
        Names += std::string(Names.empty() ? "" : ", ") + Kind.Name;
      }
      *Error = "--fail-on: '" + std::string(Name) + "' is not a record kind (" + Names + ")";
      return false;
    }
    // Names accepted before a bad one stay in Kinds even though the call then fails.
    Kinds->emplace_back(Name);
    if (End == std::string_view::npos) {
      break;
    }
    At = End + 1;
  }
  return true;
}

std::string SummaryLines(const Json& Report) {
  // Boots in a row with the same summary share one line, as a sweep's boots mostly do.
  std::string Out, Last;
  uint64_t First = 0, Previous = 0;
  // Writes the finished run of equal boots. Last is empty only before the first boot, so the first
  // call adds nothing.
  auto Flush = [&] {
    if (!Last.empty()) {
      Out += (First == Previous
                  ? "Boot " + std::to_string(First)
                  : "Boots " + std::to_string(First) + " to " + std::to_string(Previous)) +
             ": " + Last + "\n";
    }
  };
  // Report is const, so this lookup cannot add the key: "boots" must be there.
  for (const auto& Boot : Report["boots"]) {
    std::string Text =
        EndText(Boot) + "; " + Counted(CountOf(Boot, "breaches"), "breach", "breaches") + ", " +
        Counted(CountOf(Boot, "pool-leaked"), "leak", "leaks") + ", " +
        Counted(CountOf(Boot, "events-open-at-end"), "event", "events") + " left armed";
    uint64_t Number = Boot.value("boot", uint64_t{0});
    if (Text != Last) {
      Flush();
      Last = Text;
      First = Number;
    }
    Previous = Number;
  }
  // The loop writes a run only when a different one follows, so the last run is written here.
  Flush();
  return Out;
}

std::vector<std::string> FailedChecks(const Json& Report, const std::vector<std::string>& Kinds) {
  std::vector<std::string> Failed;
  for (const auto& Boot : Report["boots"]) {
    std::string Line;
    // Going through the table rather than Kinds keeps the line in table order and names a kind
    // once even when it was asked for twice.
    for (const FailKind& Kind : AllFailKinds()) {
      bool Asked = false;
      for (const std::string& Name : Kinds) {
        Asked = Asked || Name == Kind.Name;
      }
      if (!Asked) {
        continue;
      }
      // ResetEnded's bool becomes 0 or 1. With both kinds asked for, one breach and a cold reset
      // in boot 2 give "boot 2: breach (1), cold reset".
      size_t N = Kind.ReportKey != nullptr ? CountOf(Boot, Kind.ReportKey) : ResetEnded(Boot);
      if (N != 0) {
        Line += std::string(Line.empty() ? "" : ", ") +
                (Kind.ReportKey != nullptr ? std::string(Kind.Name) + " (" + std::to_string(N) + ")"
                                           : EndText(Boot));
      }
    }
    if (!Line.empty()) {
      Failed.push_back("boot " + Boot["boot"].dump() + ": " + Line);
    }
  }
  return Failed;
}

} // namespace dxe_tools
