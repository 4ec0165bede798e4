// The boot timeline drawn to scale in virtual time: one row per platform step and per entry point
// or callback in it, POST codes along the top, a reset or power loss as a red line.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tools/html/section.h"

namespace dxe_html {
namespace {

constexpr double kLabelWidth = 390;
constexpr double kChartWidth = 700;
constexpr double kRow = 20;
constexpr double kTop = 58; // axis and POST-code lane

std::string Num(double Value) {
  char Text[32];
  std::snprintf(Text, sizeof(Text), "%.1f", Value);
  return Text;
}

// A step's start plus its length, held at the top of the range rather than wrapping past it.
uint64_t StepEnd(uint64_t Start, uint64_t Duration) {
  return Duration > UINT64_MAX - Start ? UINT64_MAX : Start + Duration;
}

// The scale's end: the latest moment anything in the boot happened.
uint64_t BootEnd(const Json& Boot) {
  uint64_t End = Number(Boot, "virtual-time-ns");
  for (const auto& Step : List(Boot, "timeline")) {
    End = std::max(End, StepEnd(Number(Step, "start-ns"), Number(Step, "duration-ns")));
  }
  for (const auto& Code : List(Boot, "post-codes")) {
    End = std::max(End, Number(Code, "time-ns"));
  }
  if (Boot.contains("ended-by") && Boot["ended-by"].is_object()) {
    End = std::max(End, Number(Boot["ended-by"], "time-ns"));
  }
  return End == 0 ? 1 : End;
}

// Axis ticks at 1, 2 or 5 times a power of ten, about six of them.
uint64_t TickStep(uint64_t End) {
  uint64_t Step = 1;
  while (Step * 10 <= End / 6) {
    Step *= 10;
  }
  if (Step * 5 <= End / 6) {
    return Step * 5;
  }
  return Step * 2 <= End / 6 ? Step * 2 : Step;
}

struct Bar {
  std::string Label;  // left of the chart
  std::string Detail; // hover text
  std::string Class;  // colour
  uint64_t Start, Duration;
  bool Step;
};

std::vector<Bar> Bars(const Json& Boot) {
  std::vector<Bar> Out;
  for (const auto& Step : List(Boot, "timeline")) {
    uint64_t Start = Number(Step, "start-ns"), Duration = Number(Step, "duration-ns");
    std::string Name = Field(Step, "step");
    Out.push_back({Name, Name + ": starts at " + TimeText(Start) + ", takes " + TimeText(Duration),
                   "step", Start, Duration, true});
    // An entry point that a reset or power loss cut short has no record of its own: it ran from
    // the step's start until the boot ended.
    const Json& Ended = Member(Boot, "ended-by");
    std::string CutImage = Ended.is_object() && Field(Member(Ended, "by"), "callback").empty()
                               ? Field(Member(Ended, "by"), "image")
                               : "";
    bool Returned = false;
    for (const auto& A : List(Step, "activity")) {
      Returned = Returned || Field(A, "kind") == "entry point";
    }
    if (!CutImage.empty() && !Returned && Name == "load " + CutImage) {
      uint64_t EndedAt = std::max(Number(Ended, "time-ns"), Start);
      Out.push_back({CutImage + " entry point (cut short)",
                     CutImage + " entry point, running when the boot ended after " +
                         TimeText(EndedAt - Start),
                     "entry bad", Start, EndedAt - Start, false});
    }
    // Activities carry no start of their own: callbacks run one after another from the step's
    // start, and an entry point spans its whole run.
    uint64_t Offset = 0;
    for (const auto& A : List(Step, "activity")) {
      std::string Kind = Field(A, "kind");
      uint64_t Length = Number(A, "duration-ns");
      if (Kind == "entry point") {
        std::string Driver = Field(A, "driver");
        Out.push_back(
            {Driver + " entry point",
             Driver + " entry point returned " + Field(A, "status") + " after " + TimeText(Length),
             Field(A, "status") == "EFI_SUCCESS" ? "entry" : "entry bad", Start, Length, false});
      } else if (Kind == "callback") {
        std::string Tpl = Field(A, "tpl");
        std::string Label =
            Field(A, "driver") + " " + Field(A, "callback") + " #" + Field(A, "event") + " " + Tpl;
        Out.push_back({Label,
                       Field(A, "driver") + " " + Field(A, "callback") + ", event " +
                           Field(A, "event") + ", " + Tpl + ", took " + TimeText(Length),
                       Tpl == "TPL_NOTIFY"     ? "notify"
                       : Tpl == "TPL_CALLBACK" ? "callback"
                                               : "othertpl",
                       Start + Offset, Length, false});
        Offset += Length;
      } else {
        // The reset or power loss that ended the boot happened at the boot's recorded end.
        uint64_t At = Ended.is_object() ? Number(Ended, "time-ns") : Start + Offset;
        Out.push_back({Kind + ": " + Field(A, "detail"),
                       Kind + " by " + ByText(Member(A, "by")) + " at " + Field(A, "detail"),
                       "reset", At, 0, false});
      }
    }
  }
  return Out;
}

void RenderTimeline(const BootView& View, std::string* Out) {
  const Json& Boot = View.Boot;
  uint64_t End = BootEnd(Boot);
  auto X = [&](uint64_t Ns) {
    return kLabelWidth +
           kChartWidth * static_cast<double>(std::min(Ns, End)) / static_cast<double>(End);
  };
  std::vector<Bar> Rows = Bars(Boot);
  double Height = kTop + kRow * static_cast<double>(Rows.size()) + 10;
  double Width = kLabelWidth + kChartWidth + 20;
  *Out += "<p class=\"note\">Virtual time, 0 to " + TimeText(End) +
          ". Hover over a bar for its details; callbacks inside a step are laid out in the "
          "order they ran.</p>\n";
  *Out += "<div class=\"chart\"><svg class=\"timeline\" role=\"img\" viewBox=\"0 0 " + Num(Width) +
          " " + Num(Height) + "\" width=\"" + Num(Width) + "\" height=\"" + Num(Height) + "\">\n";
  *Out += "<title>Boot timeline</title>\n";
  // Axis with ticks, and grid lines through the rows.
  // The loop ends at the last tick that fits: near the top of the range, stepping past the end
  // would wrap around to the start and never stop.
  uint64_t Tick = TickStep(End);
  for (uint64_t T = 0;; T += Tick) {
    *Out += "<line class=\"grid\" x1=\"" + Num(X(T)) + "\" y1=\"18\" x2=\"" + Num(X(T)) +
            "\" y2=\"" + Num(Height - 6) + "\"/><text class=\"tick\" x=\"" + Num(X(T)) +
            "\" y=\"12\">" + Escape(TimeText(T)) + "</text>\n";
    if (End - T < Tick) {
      break;
    }
  }
  // POST codes along the top lane.
  *Out += "<text class=\"lane\" x=\"4\" y=\"40\">POST codes (port 0x80)</text>\n";
  double LastLabel = -1e9;
  bool Raised = false;
  for (const auto& Code : List(Boot, "post-codes")) {
    double At = X(Number(Code, "time-ns"));
    // Codes written close together get their labels on alternate lines.
    Raised = At - LastLabel < 34 ? !Raised : false;
    LastLabel = At;
    std::string Value = EscapedField(Code, "value");
    *Out += "<g class=\"post\"><title>POST code ";
    *Out += Value;
    *Out += " at ";
    *Out += Escape(TimeText(Number(Code, "time-ns")));
    *Out += "</title><path d=\"M";
    *Out += Num(At);
    *Out += " 32 l4 6 l-4 6 l-4 -6 z\"/><text x=\"";
    *Out += Num(At + 6);
    *Out += "\" y=\"";
    *Out += Raised ? "30" : "48";
    *Out += "\">";
    *Out += Value;
    *Out += "</text></g>\n";
  }
  double Y = kTop;
  for (const Bar& Row : Rows) {
    std::string Detail = Escape(Row.Detail);
    *Out += "<g class=\"row ";
    *Out += Row.Class;
    *Out += "\" data-detail=\"";
    *Out += Detail;
    *Out += "\"><title>";
    *Out += Detail;
    *Out += "</title>";
    *Out += "<text class=\"label\" x=\"" + std::string(Row.Step ? "4" : "18") + "\" y=\"" +
            Num(Y + 14) + "\">" + Escape(Row.Label) + "</text>";
    double Left = X(Row.Start);
    double BarWidth = std::max(X(StepEnd(Row.Start, Row.Duration)) - Left, 3.0);
    if (Row.Class == "reset") {
      *Out +=
          "<path class=\"mark\" d=\"M" + Num(Left) + " " + Num(Y + 2) + " l6 8 l-6 8 l-6 -8 z\"/>";
    } else {
      *Out += "<rect x=\"" + Num(Left) + "\" y=\"" + Num(Y + (Row.Step ? 2 : 4)) + "\" width=\"" +
              Num(BarWidth) + "\" height=\"" + Num(Row.Step ? 16 : 12) + "\" rx=\"2\"/>";
    }
    *Out += "</g>\n";
    Y += kRow;
  }
  // The end of the boot when a reset or a power loss cut it short.
  if (Boot.contains("ended-by") && Boot["ended-by"].is_object()) {
    const Json& Ended = Boot["ended-by"];
    double At = X(Number(Ended, "time-ns"));
    std::string Text = Escape(Field(Ended, "reset") + " at " + TimeText(Number(Ended, "time-ns")));
    *Out += "<g class=\"ended\"><title>" + Text + " from " + Escape(ByText(Member(Ended, "by"))) +
            "</title><line x1=\"" + Num(At) + "\" y1=\"18\" x2=\"" + Num(At) + "\" y2=\"" +
            Num(Height - 6) + "\"/><text x=\"" + Num(At - 4) + "\" y=\"" + Num(kTop - 4) +
            "\" text-anchor=\"end\">" + Text + "</text></g>\n";
  }
  *Out += "</svg></div>\n<p class=\"pinned-detail\"></p>\n";
  *Out += "<p class=\"legend\"><span class=\"key step\"></span>platform step "
          "<span class=\"key entry\"></span>entry point <span class=\"key callback\"></span>"
          "TPL_CALLBACK <span class=\"key notify\"></span>TPL_NOTIFY <span class=\"key "
          "othertpl\"></span>other TPL <span class=\"key reset\"></span>reset or power loss</p>\n";
  const Json& Codes = List(Boot, "status-codes");
  if (!Codes.empty()) {
    *Out += "<table class=\"compact\">" + TableHead({"Status code", "Type", "Handlers", "Time"});
    for (const auto& Code : Codes) {
      *Out += "<tr><td class=\"mono\">" + EscapedField(Code, "value") + "</td><td class=\"mono\">" +
              EscapedField(Code, "type") + "</td><td>" + EscapedField(Code, "handlers") +
              "</td><td>" + Escape(TimeText(Number(Code, "time-ns"))) + "</td></tr>\n";
    }
    *Out += "</table>\n";
  }
}

} // namespace

DXE_HTML_SECTION(Timeline, 10, "timeline", "timeline", "Timeline", RenderTimeline);

} // namespace dxe_html
