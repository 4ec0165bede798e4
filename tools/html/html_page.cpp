// The page: a header, the boots side by side with what changed between them, then each boot's
// sections from the section table. A boot that differs from the boot before it in a few values
// only is folded into that boot and listed by those values, so a sweep of a thousand alike boots
// stays a small page.
#include "tools/html/html_page.h"

#include <algorithm>

#include "tools/diff/json_diff.h"
#include "tools/html/page_style.h"
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// Renders the JSON report as one HTML string, appending piece by piece. RenderPage sorts the
// section table, writes the head and the navigation, then the cards that compare boots, then each
// boot with the sections its data supports. Navigation, cards and boot headings take their anchors
// from the same id function, so the links meet their targets. Helpers such as this one return
// plain text, and the code that places it in the page must escape it; functions that fill an Out
// string append finished markup.
std::string EndedText(const Json& Boot) {
  const Json& Ended = Member(Boot, "ended-by");
  if (!Ended.is_object()) {
    return "ran to the virtual-address change";
  }
  std::string Kind = Field(Ended, "reset");
  std::string Text =
      (Kind == "power loss" ? "power loss at " + Field(Ended, "service") : Kind + " reset") +
      " from " + ByText(Member(Ended, "by")) + " at " + TimeText(Number(Ended, "time-ns"));
  return Text;
}

// A boot drawn in full and the boots right after it that differ from the boot before each in
// a few values only: those are listed rather than drawn again.
struct BootRun {
  size_t First;
  size_t Last;
  std::vector<std::vector<std::string>> Changes; // of boots First + 1 to Last, from the one before
};

// More differences than this and a boot is drawn in full.
constexpr size_t kFoldedDifferences = 12;

// What changed between two boots, their numbers aside. Two boot objects compare member by
// member, so that neither is copied only to leave its number out.
std::vector<std::string> ChangesFrom(const Json& Before, const Json& After) {
  std::vector<std::string> Lines;
  if (!Before.is_object() || !After.is_object()) {
    Json A = Before, B = After;
    for (Json* Boot : {&A, &B}) {
      if (Boot->is_object()) {
        Boot->erase("boot");
      }
    }
    for (const auto& D : dxe_diff::CompareJson(A, B)) {
      Lines.push_back(dxe_diff::DifferenceText(D));
    }
    return Lines;
  }
  auto Compared = [](const std::string& Key) {
    return Key != "boot" && !dxe_diff::HostMeasurement(Key);
  };
  for (const auto& [Key, Value] : Before.items()) {
    if (!Compared(Key)) {
      continue;
    }
    if (!After.contains(Key)) {
      Lines.push_back(dxe_diff::DifferenceText({Key, true, false, Value, nullptr}));
      continue;
    }
    for (const auto& D : dxe_diff::CompareJson(Value, After[Key], Key)) {
      Lines.push_back(dxe_diff::DifferenceText(D));
    }
  }
  for (const auto& [Key, Value] : After.items()) {
    if (Compared(Key) && !Before.contains(Key)) {
      Lines.push_back(dxe_diff::DifferenceText({Key, false, true, nullptr, Value}));
    }
  }
  return Lines;
}

// A boot that ends otherwise, or whose breaches or leaks are new, is always drawn in full.
bool SameProblems(const Json& Before, const Json& After) {
  for (const char* Key : {"ended-by", "breaches", "pool-leaked"}) {
    if (Member(Before, Key) != Member(After, Key)) {
      return false;
    }
  }
  return true;
}

std::vector<BootRun> FoldedBoots(const Json& Boots) {
  std::vector<BootRun> Runs;
  for (size_t I = 0; I < Boots.size(); ++I) {
    if (!Runs.empty() && SameProblems(Boots[I - 1], Boots[I])) {
      std::vector<std::string> Changes = ChangesFrom(Boots[I - 1], Boots[I]);
      if (Changes.size() <= kFoldedDifferences) {
        Runs.back().Last = I;
        Runs.back().Changes.push_back(std::move(Changes));
        continue;
      }
    }
    Runs.push_back({I, I, {}});
  }
  return Runs;
}

std::string BootsText(size_t First, size_t Last) {
  return First == Last ? "Boot " + std::to_string(First + 1)
                       : "Boots " + std::to_string(First + 1) + " to " + std::to_string(Last + 1);
}

// "Boots 4 to 1000 are listed under boot 3 by what changed.", or nothing for a boot alone.
std::string FoldedText(const BootRun& Run) {
  if (Run.Last == Run.First) {
    return "";
  }
  return BootsText(Run.First + 1, Run.Last) + (Run.Last == Run.First + 1 ? " is" : " are") +
         " listed under boot " + std::to_string(Run.First + 1) +
         " by what changed from the boot before.";
}

// The folded boots of a run: what each changed from the boot before it, boots that changed
// nothing sharing one line.
void RenderFolded(const BootRun& Run, std::string* Out) {
  *Out += "<section class=\"part folded\" data-section=\"folded\" data-folded=\"" +
          std::to_string(Run.Last - Run.First) + "\"><h3>" + BootsText(Run.First + 1, Run.Last) +
          ": what changed from the boot before</h3>\n<ul class=\"changes\">\n";
  for (size_t K = 0; K < Run.Changes.size();) {
    size_t End = K;
    while (Run.Changes[K].empty() && End + 1 < Run.Changes.size() && Run.Changes[End + 1].empty()) {
      ++End;
    }
    const size_t Boot = Run.First + 1 + K;
    *Out += "<li><b>" + BootsText(Boot, Run.First + 1 + End) + "</b>: ";
    if (Run.Changes[K].empty()) {
      *Out += "the same as the boot before";
    } else {
      for (size_t L = 0; L < Run.Changes[K].size(); ++L) {
        *Out += (L == 0 ? "" : "; ") + Escape(Run.Changes[K][L]);
      }
    }
    *Out += "</li>\n";
    K = End + 1;
  }
  *Out += "</ul></section>\n";
}

// Past this many, the navigation links the boots' cards rather than each boot.
constexpr size_t kNavigationBoots = 20;

// Only a count of one drops the "s": "1 structure", but "0 structures".
std::string Plural(size_t Count, const char* Noun) {
  return std::to_string(Count) + " " + Noun + (Count == 1 ? "" : "s");
}

// The report's own boot number wins; when it reads as 0 the position is used, so index 2 gives
// "boot-3". Changing this changes link targets and headings together.
std::string BootId(const Json& Boot, size_t Index) {
  uint64_t Number_ = Number(Boot, "boot");
  return "boot-" + std::to_string(Number_ != 0 ? Number_ : Index + 1);
}

// What changed from one boot to the next, for the keys a reader compares first.
std::string ChangesText(const Json& Before, const Json& After) {
  std::string Out;
  for (const char* Key : {"smbios", "variables-at-end"}) {
    // A key missing on either side is skipped rather than shown as wholly added or removed.
    if (!Before.contains(Key) || !After.contains(Key)) {
      continue;
    }
    for (const auto& D : dxe_diff::CompareJson(Before[Key], After[Key], Key)) {
      // Difference text carries values from the report, so it is escaped before it joins the
      // markup.
      Out += "<li>" + Escape(dxe_diff::DifferenceText(D)) + "</li>\n";
    }
  }
  return Out.empty() ? "<p class=\"dim\">No change in SMBIOS or variables.</p>\n"
                     : "<ul class=\"changes\">" + Out + "</ul>\n";
}

void RenderBootCards(const Json& Boots, const std::vector<BootRun>& Runs, std::string* Out) {
  *Out += "<h2 id=\"boots\">Boots side by side</h2>\n<div class=\"side\" data-section=\"boots\">\n";
  for (const BootRun& Run : Runs) {
    const size_t I = Run.First;
    const Json& Boot = Boots[I];
    bool Cut = Member(Boot, "ended-by").is_object();
    size_t Problems = List(Boot, "breaches").size() + List(Boot, "pool-leaked").size();
    *Out += std::string("<div class=\"bootcard") + (Cut ? " cut" : "") + "\"><h3><a href=\"#" +
            BootId(Boot, I) + "\">Boot " + std::to_string(I + 1) + "</a></h3><dl>";
    *Out += "<dt>Ended</dt><dd>" + Escape(EndedText(Boot)) + "</dd>";
    *Out +=
        "<dt>Virtual time</dt><dd>" + Escape(TimeText(Number(Boot, "virtual-time-ns"))) + "</dd>";
    for (const auto& Image : List(Boot, "images")) {
      std::string Status = Member(Image, "started") == true ? Field(Image, "entry-status")
                           : Cut ? "ended before its entry point returned"
                                 : "not started";
      if (Image.contains("format")) { // a PE32+ image: its size and linked base
        Status += " (" + Field(Image, "format") + ", " + std::to_string(Number(Image, "size")) +
                  " bytes linked at " + Field(Image, "linked-base") + ")";
      }
      *Out += "<dt>" + EscapedField(Image, "name") + "</dt><dd class=\"mono" +
              (Status.rfind("EFI_SUCCESS", 0) == 0 ? "" : " bad") + "\">" + Escape(Status) +
              "</dd>";
    }
    *Out += "<dt>SMBIOS</dt><dd>" + Plural(List(Boot, "smbios").size(), "structure") + "</dd>";
    *Out += "<dt>Variables</dt><dd>" + std::to_string(List(Boot, "variables-written").size()) +
            " written, " + std::to_string(List(Boot, "variables-deleted").size()) + " deleted, " +
            std::to_string(List(Boot, "variables-at-end").size()) + " at the end</dd>";
    *Out += std::string("<dt>Problems</dt><dd class=\"") + (Problems == 0 ? "" : "bad") + "\">" +
            std::to_string(Problems) + " breaches and leaks</dd>";
    *Out += "</dl>";
    if (Run.Last != Run.First) {
      *Out += "<p class=\"folded\">" + FoldedText(Run) + "</p>";
    }
    if (I > 0) {
      *Out +=
          "<h4>Changed since boot " + std::to_string(I) + "</h4>" + ChangesText(Boots[I - 1], Boot);
    }
    *Out += "</div>\n";
  }
  *Out += "</div>\n";
}

void RenderBoot(const Json& Boot, const Json* Previous, const BootRun& Run, size_t Count,
                const std::vector<Section>& Sections, std::string* Out) {
  const size_t Index = Run.First;
  BootView View{Boot, Previous, BootId(Boot, Index)};
  *Out += "<h2 id=\"" + View.Id + "\">Boot " + std::to_string(Index + 1) + " of " +
          std::to_string(Count) + " <span class=\"dim\">&mdash; " + Escape(EndedText(Boot)) +
          "</span></h2>\n";
  for (const Section& S : Sections) {
    if (!Boot.contains(S.Key) || Boot[S.Key].is_null()) {
      continue;
    }
    *Out += std::string("<section class=\"part\" id=\"") + View.Id + "-" + S.Id +
            "\" data-section=\"" + S.Id + "\"><h3>" + S.Title + "</h3>\n";
    S.Render(View, Out);
    *Out += "</section>\n";
  }
  if (Run.Last != Run.First) {
    RenderFolded(Run, Out);
  }
}

} // namespace

std::string RenderPage(const Json& Report) {
  std::vector<Section> Sections = SectionTable();
  std::stable_sort(Sections.begin(), Sections.end(),
                   [](const Section& A, const Section& B) { return A.Order < B.Order; });
  const Json& Boots = List(Report, "boots");
  std::string Scenario = Field(Report, "scenario");

  std::string Out =
      "<!DOCTYPE html>\n<html lang=\"en\" data-script=\"none\">\n<head>\n"
      "<meta charset=\"utf-8\">\n<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<title>Boot report: " +
      Escape(Scenario) + "</title>\n<style>" + kPageStyle + "</style>\n<script>" + kErrorScript +
      "</script>\n</head>\n<body>\n";
  Out += "<header><h1>Boot report: " + Escape(Scenario) + "</h1><p>" +
         std::to_string(Boots.size()) + (Boots.size() == 1 ? " boot" : " boots") +
         " of BoardInitDxe and DiskCapsuleDxe on the emulated platform, in virtual time. "
         "Report format " +
         EscapedField(Report, "format-version") +
         ". Page script: <span id=\"script-status\">not run</span>.</p></header>\n";
  const std::vector<BootRun> Runs = FoldedBoots(Boots);
  Out += "<nav><a href=\"#boots\">Boots</a>";
  for (size_t R = 0; R < Runs.size() && Runs.size() <= kNavigationBoots; ++R) {
    const size_t I = Runs[R].First;
    std::string Id = BootId(Boots[I], I);
    Out += "<a href=\"#" + Id + "\">Boot " + std::to_string(I + 1) + "</a>";
    // With one boot the nav lists its views; with several, the boots alone.
    for (const Section& S : Sections) {
      if (Boots.size() == 1 && Boots[I].contains(S.Key) && !Boots[I][S.Key].is_null()) {
        Out += std::string("<a href=\"#") + Id + "-" + S.Id + "\">" + S.Title + "</a>";
      }
    }
  }
  Out += "</nav>\n<main>\n";
  RenderBootCards(Boots, Runs, &Out);
  for (const BootRun& Run : Runs) {
    const size_t I = Run.First;
    RenderBoot(Boots[I], I > 0 ? &Boots[I - 1] : nullptr, Run, Boots.size(), Sections, &Out);
  }
  Out += "</main>\n<footer>Written by dxe-boot --html.</footer>\n<script>" +
         std::string(kPageScript) + "</script>\n</body>\n</html>\n";
  return Out;
}

} // namespace dxe_html
