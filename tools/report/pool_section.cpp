// Report section: pool left over after a callback returned, pool kept for exit boot services,
// memory a driver's state still holds at the end of the boot (long-lived on purpose), and memory
// never freed.
#include <cstdlib>

#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

namespace dxe_tools {
namespace {

using emu::TraceKind;
using Json = nlohmann::ordered_json;

void Build(const emu::board::BootResult& Boot, Json& Out) {
  Json LeftOver = Json::array(), Leaks = Json::array(), Kept = Json::array(),
       LongLived = Json::array();
  for (const emu::TraceRecord& R : Boot.Records) {
    if (R.Kind == TraceKind::PoolLeftOver) {
      LeftOver.push_back(
          {{"by", OriginJson(R.Origin)}, {"bytes", R.Size}, {"allocations", R.Value}});
    } else if (R.Kind == TraceKind::PoolKept) {
      Kept.push_back({{"by", OriginJson(R.Origin)}, {"bytes", R.Size}, {"allocations", R.Value}});
    } else if (R.Kind == TraceKind::PoolLeak || R.Kind == TraceKind::PoolLongLived) {
      // The memory service keeps the block's address as text and its memory type as the value.
      (R.Kind == TraceKind::PoolLeak ? Leaks : LongLived)
          .push_back({{"by", OriginJson(R.Origin)},
                      {"bytes", R.Size},
                      {"address", Hex(std::strtoull(R.Detail.c_str(), nullptr, 16), 16)},
                      {"detail", "memory type " + std::to_string(R.Value)}});
    }
  }
  Out["pool-left-over"] = LeftOver;
  Out["pool-leaked"] = Leaks;
  Out["pool-kept-for-exit-boot-services"] = Kept;
  Out["pool-long-lived"] = LongLived;
}

void Print(const Json& Boot, std::ostream& Out) {
  PrintHeading(Out, "Pool left over after a callback", Boot["pool-left-over"]);
  for (const auto& P : Boot["pool-left-over"]) {
    Out << "    " << P["bytes"].get<uint64_t>() << " bytes in " << P["allocations"].get<uint64_t>()
        << " allocations after " << ByText(P["by"]) << "\n";
  }
  PrintHeading(Out, "Pool kept for exit boot services (reclaimed by the OS)",
               Boot["pool-kept-for-exit-boot-services"]);
  for (const auto& P : Boot["pool-kept-for-exit-boot-services"]) {
    Out << "    " << P["bytes"].get<uint64_t>() << " bytes in " << P["allocations"].get<uint64_t>()
        << " allocations after " << ByText(P["by"]) << "\n";
  }
  const std::pair<const char*, const char*> kBlocks[] = {
      {"pool-long-lived", "Memory kept by its driver for later passes (long-lived)"},
      {"pool-leaked", "Memory never freed"}};
  for (const auto& [Key, Heading] : kBlocks) {
    if (std::string(Key) == "pool-long-lived" && Boot[Key].empty()) {
      continue; // shown only when a driver keeps some
    }
    PrintHeading(Out, Heading, Boot[Key]);
    for (const auto& P : Boot[Key]) {
      Out << "    " << P["bytes"].get<uint64_t>() << " bytes at " << P["address"].get<std::string>()
          << " from " << ByText(P["by"]);
      if (!P["detail"].get<std::string>().empty()) {
        Out << " (" << P["detail"].get<std::string>() << ")";
      }
      Out << "\n";
    }
  }
}

} // namespace

extern const ReportSection kPoolSection = {Build, Print};

} // namespace dxe_tools
