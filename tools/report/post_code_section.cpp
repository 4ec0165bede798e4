// Report sections: the POST codes written to the POST-code port, and the status codes reported
// through the status-code router with the handlers each reached.
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

// Holds two independent sections of the same form, one for POST codes and one for status codes.
// Each Build function copies its list from the boot result into a JSON array in the same order,
// and the matching Print function reads that array back. Times stay in nanoseconds in the JSON and
// become microseconds only in the text.
void BuildPostCodes(const emu::board::BootResult& Boot, Json& Out) {
  Json Post = Json::array();
  for (const auto& Code : Boot.PostCodes) {
    Post.push_back({{"value", Hex(Code.Value, 2)}, {"time-ns", Code.TimeNs}});
  }
  Out["post-codes"] = Post;
}

void PrintPostCodes(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "POST codes", Boot["post-codes"]);
  for (const auto& Code : Boot["post-codes"]) {
    Out << "    " << Code["value"].get<std::string>() << " at " << Micros(Code["time-ns"]) << "\n";
  }
}

// Stores the decoded name next to the raw type and value, so PrintStatusCodes needs no decoding
// and the JSON keeps the exact numbers.
void BuildStatusCodes(const emu::board::BootResult& Boot, Json& Out) {
  Json StatusCodes = Json::array();
  for (const auto& Code : Boot.StatusCodes) {
    StatusCodes.push_back({{"type", Hex(Code.CodeType, 8)},
                           {"value", Hex(Code.Value, 8)},
                           {"name", StatusCodeText(Code.CodeType, Code.Value)},
                           {"handlers", Code.HandlersCalled},
                           {"time-ns", Code.TimeNs}});
  }
  Out["status-codes"] = StatusCodes;
}

void PrintStatusCodes(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Status codes reported", Boot["status-codes"]);
  for (const auto& Code : Boot["status-codes"]) {
    size_t Handlers = Code["handlers"].get<size_t>();
    // Only a count of one takes the singular, so a code that reached no handler prints "to 0
    // handlers".
    Out << "    " << Code["name"].get<std::string>() << " to " << Handlers
        << (Handlers == 1 ? " handler" : " handlers") << " at " << Micros(Code["time-ns"]) << "\n";
  }
}

} // namespace

extern const ReportSection kPostCodeSection = {BuildPostCodes, PrintPostCodes};
extern const ReportSection kStatusCodeSection = {BuildStatusCodes, PrintStatusCodes};

} // namespace dxe_tools
