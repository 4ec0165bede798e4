// The capsule road of a boot: the capsule files the scan listed, kept or deleted and why; each
// capsule with its source and what was delivered to which instance; the progress display's calls
// drawn as bars; the result records written; the reset that ended the pass.
#include "tools/html/section.h"

namespace dxe_html {
namespace {

// A bar of the completion (0 to 100) the display was given.
std::string ProgressBar(uint64_t Percent) {
  // The cap keeps the inner span within the meter and makes the printed figure agree with the bar:
  // 130 draws and prints as 100%. No lower bound is needed because the value is unsigned, and
  // Number gives 0 for a missing or negative percent.
  Percent = Percent > 100 ? 100 : Percent;
  return "<span class=\"meter\"><span style=\"width:" + std::to_string(Percent) +
         "%\"></span></span> " + std::to_string(Percent) + "%";
}

void RenderFiles(const Json& Road, std::string* Out) {
  const Json& Files = List(Road, "files");
  // Returning before the heading keeps a boot without listed files from showing a bare table head.
  if (Files.empty()) {
    return;
  }
  *Out += "<h4>Capsule files</h4><table>" + TableHead({"Volume", "File", "Fate", "Why"});
  for (const auto& F : Files) {
    // Only the exact word deleted marks the row as removed; another fate, or none, leaves it plain
    // and still prints its text.
    bool Deleted = Field(F, "fate") == "deleted";
    *Out += std::string("<tr") + (Deleted ? " class=\"removed\"" : "") + "><td>" +
            EscapedField(F, "volume") + "</td><td class=\"mono\">" + EscapedField(F, "name") +
            "</td><td>" + EscapedField(F, "fate") + "</td><td>" + EscapedField(F, "why") +
            "</td></tr>\n";
  }
  *Out += "</table>\n";
}

// Draws one card per capsule in list order and writes nothing when the list is missing or empty.
// The backed-up badge needs a JSON true, since a missing member comes back as null and does not
// equal true.
void RenderCapsules(const Json& Road, std::string* Out) {
  for (const auto& C : List(Road, "capsules")) {
    *Out += "<div class=\"card\"><h4>Capsule from " + EscapedField(C, "source") +
            (Member(C, "backed-up") == true ? " <span class=\"badge\">backed up</span>" : "") +
            "</h4><table>" + TableHead({"Call", "What", "Status"});
    // A capsule without calls keeps its card, with a table that has only its head. The status goes
    // in raw because StatusCell escapes it.
    for (const auto& Call : List(C, "calls")) {
      *Out += "<tr><td>" + EscapedField(Call, "call") + "</td><td class=\"mono\">" +
              EscapedField(Call, "what") + "</td>" + StatusCell(Field(Call, "status")) + "</tr>\n";
    }
    *Out += "</table></div>\n";
  }
}

// Takes the whole boot because progress-display sits beside capsule-road in the report, not inside
// it.
void RenderProgress(const Json& Boot, std::string* Out) {
  const Json& Display = List(Boot, "progress-display");
  if (Display.empty()) {
    return;
  }
  *Out += "<h4>Progress display</h4><table>" + TableHead({"Box", "Title", "Shown"});
  for (const auto& D : Display) {
    // Shown ends up holding escaped text or the markup of ProgressBar, so it is added to the row
    // as it is; escaping it there would print the meter's tags.
    std::string Shown;
    // The box is tested before the state, so a message box shows its message whatever its state.
    // Otherwise an update with percent 40 becomes a bar filled to 40%, and another state is
    // written as a word.
    if (Field(D, "box") == "message") {
      Shown = EscapedField(D, "message");
    } else if (Field(D, "state") == "update") {
      Shown = ProgressBar(Number(D, "percent"));
    } else {
      Shown = EscapedField(D, "state");
    }
    *Out += "<tr><td>" + EscapedField(D, "box") + "</td><td>" + EscapedField(D, "title") +
            "</td><td>" + Shown + "</td></tr>\n";
  }
  *Out += "</table>\n";
}

void RenderRoad(const BootView& View, std::string* Out) {
  const Json& Road = Member(View.Boot, "capsule-road");
  RenderFiles(Road, Out);
  RenderCapsules(Road, Out);
  RenderProgress(View.Boot, Out);
  const Json& Records = List(Road, "records");
  if (!Records.empty()) {
    *Out += "<h4>Result records written</h4><table>" + TableHead({"Record", "Written"});
    for (const auto& R : Records) {
      *Out += "<tr><td class=\"mono\">" + EscapedField(R, "name") + "</td>" +
              StatusCell(Field(R, "status")) + "</tr>\n";
    }
    *Out += "</table>\n";
  }
  // Member gives null for an absent key as well as for an explicit null, so both leave the
  // paragraph out.
  if (!Member(Road, "flash-image").is_null()) {
    *Out += "<p>Flash image handed off through FlashUpdateImageName: <code>" +
            EscapedField(Road, "flash-image") + "</code></p>\n";
  }
  if (!Member(Road, "reset").is_null()) {
    *Out += "<p class=\"bad\">The pass ended the boot: " + EscapedField(Road, "reset") +
            " reset.</p>\n";
  }
}

} // namespace

// The key decides whether the section is drawn, so a boot with progress-display but no
// capsule-road shows no progress table. Order 55 puts it after health at 50 and before memory
// types at 60.
DXE_HTML_SECTION(CapsuleRoad, 55, "capsule-road", "capsule-road", "Capsule road", RenderRoad);

} // namespace dxe_html
