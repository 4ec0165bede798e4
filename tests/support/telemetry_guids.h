// GUIDs of the boot telemetry, parsed from their documented registry text.
#pragma once

#include "tests/support/documented_guids.h"

namespace documented {

// Builds the telemetry tests' EFI_GUID constants at program start through Guid, which aborts on
// text it cannot parse. The first three groups of the text are integers, so in little-endian
// memory this one begins with bytes 00 04 70 02, which matters when comparing with a raw dump.
inline const EFI_GUID TelemetryHob = Guid("02700400-7D50-493B-8637-B6801EEEE305");
inline const EFI_GUID TelemetryEntryInfo = Guid("13A83EC2-26CF-8F3E-EEA0-366EE2192F1B");
inline const EFI_GUID InfoType0 = Guid("93A41C2F-A09F-E7C2-AC1F-F2488F03EEC3");
inline const EFI_GUID InfoType1 = Guid("A30DFF09-56BF-4622-A9E7-399B0A79E7C7");
inline const EFI_GUID InfoType2 = Guid("46B29808-06F0-4CA0-9F92-5C4967829278");
inline const EFI_GUID InfoType3 = Guid("24721FC5-2760-4391-AA5A-5C0324BE9419");
inline const EFI_GUID MotherBoardHealthVariable = Guid("EA1FCAEE-3A77-4BB8-9B98-518E75D29A99");
inline const EFI_GUID HardwareErrorVariable = Guid("414E6BDD-E47B-47CC-B244-BB61020CF516");
inline const EFI_GUID BootNotificationType = Guid("3D61A466-AB40-409A-A698-F362D464B38F");
inline const EFI_GUID AcpiTableProtocol = Guid("FFE06BDD-6107-46A6-7BB2-5A9C7EC5275C");
inline const EFI_GUID AdapterInformationProtocol = Guid("E5DD1403-D622-C24E-8488-C71B17F5E802");
inline const EFI_GUID FirmwareManagementProtocol = Guid("86C77A67-0B97-4633-A187-49104D0685C7");
inline const EFI_GUID DevicePathProtocol = Guid("09576E91-6D3F-11D2-8E39-00A0C969723B");
inline const EFI_GUID SmbiosProtocol = Guid("03583FF6-CB36-4940-947E-B9B39F4AFAF7");
// Configuration tables use separate GUIDs for the ACPI 2.0 and 1.0 root pointers, so a lookup by
// one does not find a table installed under the other.
inline const EFI_GUID Acpi20Table = Guid("8868E871-E4F1-11D3-BC22-0080C73C8881");
inline const EFI_GUID Acpi10Table = Guid("EB9D2D30-2D88-11D3-9A16-0090273FC14D");

} // namespace documented
