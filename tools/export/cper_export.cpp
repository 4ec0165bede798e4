// Export cper/: every hardware error record variable (HwErrRec####) at the end of the boot as
// HwErrRec####.bin, its CPER record as stored.
#include "common/firmware_services/efi_runtime_services.h"
#include "platform/text/efi_text.h"
#include "tools/export/export_writer.h"

namespace dxe_tools {
namespace {

// "HwErrRec" and four hex digits: the only names written, so a name never leaves the folder.
bool IsHwErrRecName(const std::u16string& Name) {
  const std::u16string_view Prefix = u"HwErrRec";
  if (Name.size() != Prefix.size() + 4 || Name.compare(0, Prefix.size(), Prefix) != 0) {
    return false;
  }
  for (size_t I = Prefix.size(); I < Name.size(); I++) {
    const char16_t C = Name[I];
    if (!((C >= u'0' && C <= u'9') || (C >= u'A' && C <= u'F') || (C >= u'a' && C <= u'f'))) {
      return false;
    }
  }
  return true;
}

bool Write(const std::filesystem::path& Directory, const emu::board::BootResult& Boot,
           std::string* Error) {
  const std::filesystem::path Cper = Directory / "cper";
  std::error_code Code;
  std::filesystem::remove_all(Cper, Code); // no stale records of an earlier run
  for (const emu::Variable& V : Boot.Variables) {
    if ((V.Attributes & EFI_VARIABLE_HARDWARE_ERROR_RECORD) == 0 || !IsHwErrRecName(V.Name)) {
      continue;
    }
    std::filesystem::create_directories(Cper, Code);
    if (Code) {
      *Error = Cper.string() + ": " + Code.message();
      return false;
    }
    if (!WriteExportFile(Cper / (emu::Utf8(V.Name) + ".bin"), V.Data.data(), V.Data.size(),
                         Error)) {
      return false;
    }
  }
  return true;
}

} // namespace

extern const ExportWriter kCperExport = {Write, nullptr};

} // namespace dxe_tools
