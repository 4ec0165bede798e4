// The one list of exports. A new device model adds its export's line here.
#include "tools/export/export_writer.h"

namespace dxe_tools {

// A namespace-scope const object has internal linkage by default, so a writer's definition needs
// extern too, or these declarations find nothing to link to.
extern const ExportWriter kSmbiosExport;
extern const ExportWriter kVariablesExport;
extern const ExportWriter kReportExport;
extern const ExportWriter kMtrrExport;
extern const ExportWriter kAcpiExport;
extern const ExportWriter kCperExport;
extern const ExportWriter kVolumesExport;
extern const ExportWriter kTpmExport;
extern const ExportWriter kS3Export;
extern const ExportWriter kNvsExport;
extern const ExportWriter kEsrtExport;
extern const ExportWriter kFmpImagesExport;

namespace {

// Only addresses are kept, which are constant expressions, so the array is ready before any
// dynamic initialization runs.
const ExportWriter* const kRegistry[] = {&kSmbiosExport,  &kVariablesExport, &kReportExport,
                                         &kMtrrExport,    &kAcpiExport,      &kCperExport,
                                         &kVolumesExport, &kTpmExport,       &kS3Export,
                                         &kNvsExport,     &kEsrtExport,      &kFmpImagesExport};

} // namespace

// The span views the static array without copying it, so callers may keep it for the whole run.
std::span<const ExportWriter* const> AllExportWriters() {
  return kRegistry;
}

} // namespace dxe_tools
