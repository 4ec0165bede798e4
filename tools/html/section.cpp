// The table of per-boot sections and the small pieces every section uses.
#include "tools/html/section.h"

namespace dxe_html {

std::vector<Section>& SectionTable() {
  static std::vector<Section> Table;
  return Table;
}

std::string TableHead(std::initializer_list<const char*> Titles) {
  std::string Out = "<thead><tr>";
  for (const char* Title : Titles) {
    Out += std::string("<th>") + Title + "</th>";
  }
  return Out + "</tr></thead>\n";
}

std::string StatusCell(const std::string& Status) {
  return std::string("<td class=\"mono") + (Status == "EFI_SUCCESS" ? "" : " bad") + "\">" +
         Escape(Status) + "</td>";
}

} // namespace dxe_html
