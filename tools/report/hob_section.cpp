// Report section: the HOB list the boot was handed, record by record (type, length, and the
// name of a GUID HOB), or that there was none. The walk stops at the end HOB, at a length that
// is too short, or at a record that runs past the list.
#include "common/firmware_services/efi_hob.h"
#include "platform/boot/handoff_settings.h"
#include "platform/text/efi_text.h"
#include "tools/report/report_format.h"
#include "tools/report/report_section.h"

#include <cstring>

namespace dxe_tools {
namespace {

using Json = nlohmann::ordered_json;

const char* TypeName(uint16_t Type) {
  switch (Type) {
  case EFI_HOB_TYPE_HANDOFF:
    return "hand-off";
  case EFI_HOB_TYPE_MEMORY_ALLOCATION:
    return "memory allocation";
  case EFI_HOB_TYPE_RESOURCE_DESCRIPTOR:
    return "resource descriptor";
  case EFI_HOB_TYPE_GUID_EXTENSION:
    return "GUID extension";
  case EFI_HOB_TYPE_FV:
    return "firmware volume";
  case EFI_HOB_TYPE_CPU:
    return "CPU";
  case EFI_HOB_TYPE_MEMORY_POOL:
    return "memory pool";
  case EFI_HOB_TYPE_UEFI_CAPSULE:
    return "capsule";
  case EFI_HOB_TYPE_END_OF_HOB_LIST:
    return "end of list";
  default:
    return nullptr;
  }
}

void Build(const emu::board::BootResult& Boot, Json& Out) {
  const auto* Seen = Boot.Parts.Find<emu::board::HobListSeen>();
  if (Seen == nullptr || !Seen->Present) {
    Out["hob-list"] = nullptr;
    return;
  }
  Json Records = Json::array();
  const std::vector<uint8_t>& List = Seen->Bytes;
  size_t At = 0;
  std::string Stop = "past the list without an end HOB";
  while (List.size() - At >= sizeof(EFI_HOB_GENERIC_HEADER)) {
    EFI_HOB_GENERIC_HEADER Header;
    std::memcpy(&Header, List.data() + At, sizeof(Header));
    const char* Name = TypeName(Header.HobType);
    Json Item = {{"offset", At},
                 {"type", Header.HobType},
                 {"type-name", Name == nullptr ? Json(nullptr) : Json(Name)},
                 {"length", Header.HobLength},
                 {"guid", nullptr}};
    if (Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION && Header.HobLength >= 24 &&
        Header.HobLength <= List.size() - At) {
      EFI_GUID Guid;
      std::memcpy(&Guid, List.data() + At + 8, sizeof(Guid));
      Item["guid"] = emu::GuidText(Guid);
    }
    Records.push_back(Item);
    if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      Stop.clear();
      break;
    }
    if (Header.HobLength < sizeof(EFI_HOB_GENERIC_HEADER) || Header.HobLength > List.size() - At) {
      Stop = Header.HobLength < sizeof(EFI_HOB_GENERIC_HEADER) ? "a length below 8 bytes"
                                                               : "a record past the list";
      break;
    }
    At += Header.HobLength;
  }
  Out["hob-list"] = {{"size", List.size()},
                     {"records", Records},
                     {"malformed", Stop.empty() ? Json(nullptr) : Json(Stop)}};
}

void Print(const Json& Boot, std::ostream& Out) {
  const Json& List = Boot["hob-list"];
  if (List.is_null()) {
    Out << "  HOB list: none in the configuration table\n";
    return;
  }
  Out << "  HOB list: " << List["records"].size() << " records, " << List["size"].get<uint64_t>()
      << " bytes";
  if (!List["malformed"].is_null()) {
    Out << ", malformed: " << List["malformed"].get<std::string>();
  }
  Out << "\n";
  for (const auto& R : List["records"]) {
    Out << "    " << R["offset"].get<uint64_t>() << ": type 0x" << std::hex << std::uppercase
        << R["type"].get<uint64_t>() << std::dec << std::nouppercase;
    if (!R["type-name"].is_null()) {
      Out << " (" << R["type-name"].get<std::string>() << ")";
    }
    Out << ", " << R["length"].get<uint64_t>() << " bytes";
    if (!R["guid"].is_null()) {
      Out << ", " << R["guid"].get<std::string>();
    }
    Out << "\n";
  }
}

} // namespace

extern const ReportSection kHobSection = {Build, Print};

} // namespace dxe_tools
