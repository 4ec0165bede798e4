// The HTML page: texts from the report are escaped, a view appears only when its key does, and
// a report of unexpected shape still renders; and dxe-boot --html writes the page.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"
#include "tools/html/html_page.h"

namespace {

using Json = nlohmann::ordered_json;

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". Word must not be empty, since an empty word matches at every position.
size_t Count(const std::string& Text, const std::string& Word) {
  size_t N = 0;
  for (size_t At = Text.find(Word); At != std::string::npos; At = Text.find(Word, At + 1)) {
    ++N;
  }
  return N;
}

// Holds the five characters that matter in HTML text and attributes: <, >, the double quote, & and
// the apostrophe.
constexpr const char* kHostile = "<script>alert(\"x\")</script>&'";
// The exact escaped form of kHostile, with the apostrophe as a numeric reference. The two
// constants must change together, or the count of escaped texts falls to zero.
constexpr const char* kEscaped = "&lt;script&gt;alert(&quot;x&quot;)&lt;/script&gt;&amp;&#39;";

TEST(HtmlPage, EveryTextFromTheReportIsEscaped) {
  Json By = {{"image", kHostile}, {"callback", kHostile}, {"code", ""}, {"event", 1}};
  // The JSON library reads a braced list as an object when each element is a pair that starts with
  // a string. The "fields" list holds just such a pair, so it is spelled with Json::array to stay
  // an array of arrays.
  Json Boot = {
      {"boot", 1},
      {"ended-by", {{"reset", kHostile}, {"service", kHostile}, {"by", By}, {"time-ns", 5}}},
      {"images", {{{"name", kHostile}, {"started", true}, {"entry-status", kHostile}}}},
      {"timeline",
       {{{"step", kHostile},
         {"start-ns", 0},
         {"duration-ns", 10},
         {"activity",
          {{{"kind", "callback"},
            {"driver", kHostile},
            {"callback", kHostile},
            {"event", 2},
            {"tpl", kHostile},
            {"duration-ns", 1}},
           {{"kind", "power loss"}, {"by", By}, {"detail", kHostile}}}}}}},
      {"post-codes", {{{"value", kHostile}, {"time-ns", 3}}}},
      {"smbios",
       {{{"handle", kHostile},
         {"type", 1},
         {"name", kHostile},
         {"fields", Json::array({Json::array({kHostile, kHostile})})},
         {"entries", {{{"name", kHostile}, {"value", kHostile}, {"version", kHostile}}}},
         {"formatted-area", kHostile},
         {"problem", kHostile},
         {"strings", {kHostile}},
         {"added-by", By}}}},
      {"variables-written",
       {{{"name", kHostile},
         {"guid", kHostile},
         {"attributes", kHostile},
         {"size", 1},
         {"status", kHostile},
         {"by", By}}}},
      {"variables-deleted", {{{"name", kHostile}, {"guid", kHostile}, {"by", By}}}},
      {"variables-at-end", {{{"name", kHostile}, {"guid", kHostile}, {"attributes", kHostile}}}},
      {"events-armed",
       {{{"event", 2}, {"tpl", kHostile}, {"notify", kHostile}, {"by", By}, {"group", kHostile}}}},
      {"events-closed", Json::array()},
      {"breaches", {{{"service", kHostile}, {"detail", kHostile}, {"by", By}}}},
      {"pool-leaked", {{{"by", By}, {"bytes", 8}, {"address", kHostile}, {"detail", kHostile}}}},
      {"pool-left-over", {{{"by", By}, {"bytes", 8}, {"allocations", 1}}}},
      {"faults-injected",
       {{{"service", kHostile}, {"ordinal", 1}, {"status", kHostile}, {"by", By}}}},
      {"acpi",
       {{"tables",
         {{{"signature", "PTDT"},
           {"length", kHostile},
           {"records",
            {{{"type", 0}, {"entry", {{"head", kHostile}, {"text", kHostile}}}},
             {{"type", 1},
              {"guid", kHostile},
              {"information-type", kHostile},
              {"device-text", kHostile},
              {"problem", kHostile}}}}}}}}},
      {"hardware-error-records",
       {{{"name", kHostile},
         {"cper",
          {{"record-id", kHostile},
           {"time-stamp", {{"text", kHostile}}},
           {"platform-id", kHostile},
           {"problem", kHostile},
           {"sections",
            {{{"section-type", kHostile},
              {"section", {{"device-text", kHostile}, {"problem", kHostile}}}}}}}}}}},
      {"adapters",
       {{{"name", kHostile},
         {"device-path", kHostile},
         {"blocks", Json::array()},
         {"calls", {{{"status", kHostile}}}}}}},
  };
  // The second boot differs from the first in its number and one field value, so hostile text also
  // goes through the comparison of neighbouring boots, as both the old and the new value.
  Json Second = Boot;
  Second["boot"] = 2;
  Second["smbios"][0]["fields"][0][1] = std::string(kHostile) + "2";
  std::string Page = dxe_html::RenderPage({{"scenario", kHostile}, {"boots", {Boot, Second}}});
  // Only the page's own two scripts, and the hostile text shown as text wherever it went.
  EXPECT_EQ(Count(Page, "<script>"), 2u);
  // The escaped form reads alert(&quot; and so does not match. A hit means that a double quote
  // came through raw, even where the angle brackets were escaped.
  EXPECT_EQ(Count(Page, "alert(\""), 0u);
  // A lower bound, so that a page which simply dropped the report's texts would not pass the two
  // checks above.
  EXPECT_GT(Count(Page, kEscaped), 40u);
}

TEST(HtmlPage, AViewAppearsOnlyWhenItsKeyDoes) {
  struct Case {
    const char* Key;
    const char* Section;
  };
  // Section names do not always follow the key: "breaches" opens the health view and
  // "hardware-error-records" the telemetry view.
  const Case Cases[] = {{"timeline", "timeline"},
                        {"smbios", "smbios"},
                        {"variables-written", "variables"},
                        {"events-armed", "events"},
                        {"breaches", "health"},
                        {"hardware-error-records", "telemetry"},
                        {"tpm", "tpm"},
                        {"sensor-hub", "sensor-hub"}};
  for (const Case& C : Cases) {
    std::string Marker = std::string("data-section=\"") + C.Section + "\"";
    // The value is an empty array on purpose: the presence of the key decides whether the view is
    // drawn, not its content.
    Json With = {{"boots", {{{"boot", 1}, {C.Key, Json::array()}}}}};
    // The boot still has a second key, but one that belongs to none of the tested views.
    Json Without = {{"boots", {{{"boot", 1}, {"other", Json::array()}}}}};
    EXPECT_EQ(Count(dxe_html::RenderPage(With), Marker), 1u) << C.Key;
    EXPECT_EQ(Count(dxe_html::RenderPage(Without), Marker), 0u) << C.Key;
  }
}

TEST(HtmlPage, AReportOfUnexpectedShapeStillRenders) {
  // The shapes go wrong at growing depth: the report itself, the boots, a single boot, then values
  // inside the views. 18446744073709551615 is the largest unsigned 64-bit number, so that start
  // plus a duration of 1 would wrap to 0; a negative time is tried as well.
  const char* Reports[] = {
      R"(null)",
      R"({"boots": 5})",
      R"({"boots": [7, "x", null]})",
      R"({"boots": [{"timeline": "x", "smbios": [1, [2], {"fields": [3, [4, 5, 6]]}],
          "ended-by": 5, "events-armed": [{"event": []}], "events-closed": [1],
          "variables-written": [{"name": {}}], "post-codes": [{"time-ns": -3}]}]})",
      R"({"boots": [{"tpm": {"protocols": 3, "active-banks": [1, "sha1"], "event-log": [],
          "events": [{"digests": 4, "logged": "no"}], "pcrs": [{"values": [1, null, "ff"]}]}}]})",
      R"({"boots": [{"timeline": [{"start-ns": 18446744073709551615, "duration-ns": 1,
          "activity": [{"kind": "entry point", "duration-ns": 18446744073709551615}]}]}]})",
      R"({"boots": [{"hardware-error-records": [5, {"cper": []}, {"cper": {"sections": [1]}}],
          "adapters": [null, {"calls": 3}],
          "acpi": {"tables": [{"signature": "PTDT", "records": [1, {"entry": 7},
                                                                 {"boot-time": []}]}]}}]})",
  };
  for (const char* Text : Reports) {
    std::string Page;
    // If rendering throws, Page stays empty and the next check fails too, but the loop goes on to
    // the other reports. The parse is inside the macro, so a mistyped literal would also be
    // reported here.
    EXPECT_NO_THROW(Page = dxe_html::RenderPage(Json::parse(Text))) << Text;
    EXPECT_NE(Page.find("</html>"), std::string::npos) << Text;
  }
}

// A scenario's SMBIOS string reaches the page through the whole tool as text, not markup.
TEST(HtmlPage, DxeBootWritesTheEscapedPage) {
  TempFolder Work;
  std::ifstream File(DXE_SCENARIO_DIR "/reference-board.json");
  Json Scenario = Json::parse(File);
  // The string is planted in the scenario, not in a report, so it has to pass through the boot and
  // the SMBIOS record before it reaches the page.
  Scenario["hobs"][0]["smbios"]["family"] = "<script>alert(1)</script>";
  std::string ScenarioFile = Work.Write("hostile.json", Scenario.dump());
  std::string PageFile = (Work.Path / "page.html").string();
  ToolRun Run = RunBootTool("--html " + PageFile + " " + ScenarioFile);
  ASSERT_EQ(Run.Status, 0) << Run.Out;
  std::ostringstream Page;
  Page << std::ifstream(PageFile).rdbuf();
  // The surrounding cell tags show that the escaped string is the whole content of its table cell.
  EXPECT_NE(Page.str().find("<td>&lt;script&gt;alert(1)&lt;/script&gt;</td>"), std::string::npos);
  EXPECT_EQ(Count(Page.str(), "<script>"), 2u);

  // The parent directory does not exist, so opening the file fails whatever rights the test runs
  // with.
  ToolRun Unwritable = RunBootTool("--html /nonexistent/page.html");
  EXPECT_EQ(Unwritable.Status, 1);
  EXPECT_NE(Unwritable.Out.find("dxe-boot: cannot write /nonexistent/page.html"),
            std::string::npos);
}

// A boot that differs from the one before in a few values is listed by them under the boot drawn
// in full; one that ends otherwise or brings a new leak is drawn in full itself.
TEST(HtmlPage, AlikeBootsFoldAndBootsWithNewProblemsStand) {
  // Builds a boot with one number that can vary and, on request, one leak of 16 bytes. Inside the
  // lambda the parameter Count hides the function of that name.
  auto Boot = [](int Number, int Count, bool Leak) {
    return Json{{"boot", Number},
                {"ended-by", nullptr},
                {"health", {{"count", Count}}},
                {"breaches", Json::array()},
                {"pool-leaked", Leak ? Json::array({{{"bytes", 16}}}) : Json::array()}};
  };
  // Boots 2, 3 and 4 fold under boot 1, since at most their count changes. Boot 5 brings a leak
  // that boot 4 did not have and is drawn in full. Boot 6 has the same leak, which is no longer
  // new, so it folds under boot 5.
  Json Report = {{"format-version", 2},
                 {"scenario", "sweep"},
                 {"boots",
                  {Boot(1, 1, false), Boot(2, 2, false), Boot(3, 2, false), Boot(4, 2, false),
                   Boot(5, 3, true), Boot(6, 4, true)}}};
  const std::string Page = dxe_html::RenderPage(Report);
  // The closing quote is part of the search text, so "boot-1" could not match a heading such as
  // "boot-10".
  for (const char* Drawn : {"<h2 id=\"boot-1\"", "<h2 id=\"boot-5\""}) {
    EXPECT_EQ(Count(Page, Drawn), 1u) << Drawn;
  }
  // Without the number this counts the headings of all boots, so the two found above are the only
  // ones and the folded boots have none.
  EXPECT_EQ(Count(Page, "<h2 id=\"boot-"), 2u);
  EXPECT_NE(Page.find("<li><b>Boot 2</b>: health.count: 1 -&gt; 2</li>"), std::string::npos)
      << Page;
  // Neighbouring boots without any change share one line. Each is compared with the boot just
  // before it, not with the one drawn in full: boots 3 and 4 keep the count of 2 that boot 2
  // introduced.
  EXPECT_NE(Page.find("<li><b>Boots 3 to 4</b>: the same as the boot before</li>"),
            std::string::npos);
  EXPECT_NE(Page.find("<li><b>Boot 6</b>: health.count: 3 -&gt; 4</li>"), std::string::npos);
  // The number of boots folded under a drawn one: three under boot 1 (2, 3 and 4) and, in the next
  // check, one under boot 5.
  EXPECT_NE(Page.find("data-folded=\"3\""), std::string::npos);
  EXPECT_NE(Page.find("data-folded=\"1\""), std::string::npos);
}

} // namespace
