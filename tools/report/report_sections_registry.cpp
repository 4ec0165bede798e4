// The one list of report sections, in the order they appear in the JSON and the text. A new
// device model adds its section's line here.
#include "tools/report/report_section.h"

namespace dxe_tools {

extern const ReportSection kResetSection;
extern const ReportSection kTimelineSection;
extern const ReportSection kPostCodeSection;
extern const ReportSection kStatusCodeSection;
extern const ReportSection kSmbiosSection;
extern const ReportSection kAcpiSection;
extern const ReportSection kVariableSection;
extern const ReportSection kPcdSection;
extern const ReportSection kEventSection;
extern const ReportSection kPoolSection;
extern const ReportSection kBreachSection;
extern const ReportSection kFaultSection;
extern const ReportSection kPointerSection;
extern const ReportSection kVariableStoreSection;
extern const ReportSection kOpenEventSection;
extern const ReportSection kFmpSection;
extern const ReportSection kCapsuleResultSection;
extern const ReportSection kMtrrSection;
extern const ReportSection kBoardDeviceSection;
extern const ReportSection kSensorHubSection;
extern const ReportSection kS3ScriptSection;
extern const ReportSection kVolumeSection;
extern const ReportSection kAdapterSection;
extern const ReportSection kCperSection;
extern const ReportSection kTpmSection;
extern const ReportSection kCapsuleRoadSection;
extern const ReportSection kCapsuleServicesSection;
extern const ReportSection kHobSection;

namespace {

const ReportSection* const kRegistry[] = {
    &kResetSection,         &kTimelineSection,      &kPostCodeSection,        &kStatusCodeSection,
    &kSmbiosSection,        &kAcpiSection,          &kVariableSection,        &kPcdSection,
    &kEventSection,         &kPoolSection,          &kBreachSection,          &kFaultSection,
    &kPointerSection,       &kVariableStoreSection, &kOpenEventSection,       &kFmpSection,
    &kCapsuleResultSection, &kMtrrSection,          &kBoardDeviceSection,     &kSensorHubSection,
    &kS3ScriptSection,      &kVolumeSection,        &kAdapterSection,         &kCperSection,
    &kTpmSection,           &kCapsuleRoadSection,   &kCapsuleServicesSection, &kHobSection,
};

} // namespace

std::span<const ReportSection* const> AllReportSections() {
  // The span takes its length from the array and copies nothing; the array lives as long as the
  // program, so callers may keep the span.
  return kRegistry;
}

} // namespace dxe_tools
