// The telemetry GUIDs as the companion's fixture and expectations use them, written out from
// their registry form (in the comments) rather than taken from the drivers' definitions.
#pragma once

#include "common/firmware_services/efi_types.h"

// 13A83EC2-26CF-8F3E-EEA0-366EE2192F1B: an adapter's block of telemetry entries.
inline constexpr EFI_GUID gCompanionEntryInfoType = {
    0x13A83EC2, 0x26CF, 0x8F3E, {0xEE, 0xA0, 0x36, 0x6E, 0xE2, 0x19, 0x2F, 0x1B}};
// 93A41C2F-A09F-E7C2-AC1F-F2488F03EEC3, the first information type.
inline constexpr EFI_GUID gCompanionInfoType0 = {
    0x93A41C2F, 0xA09F, 0xE7C2, {0xAC, 0x1F, 0xF2, 0x48, 0x8F, 0x03, 0xEE, 0xC3}};
// A30DFF09-56BF-4622-A9E7-399B0A79E7C7, the second.
inline constexpr EFI_GUID gCompanionInfoType1 = {
    0xA30DFF09, 0x56BF, 0x4622, {0xA9, 0xE7, 0x39, 0x9B, 0x0A, 0x79, 0xE7, 0xC7}};
// 46B29808-06F0-4CA0-9F92-5C4967829278, the third.
inline constexpr EFI_GUID gCompanionInfoType2 = {
    0x46B29808, 0x06F0, 0x4CA0, {0x9F, 0x92, 0x5C, 0x49, 0x67, 0x82, 0x92, 0x78}};
// 24721FC5-2760-4391-AA5A-5C0324BE9419, the fourth.
inline constexpr EFI_GUID gCompanionInfoType3 = {
    0x24721FC5, 0x2760, 0x4391, {0xAA, 0x5A, 0x5C, 0x03, 0x24, 0xBE, 0x94, 0x19}};
// 9876CCAD-47B4-4BDB-B65E-16F193C4F3DB, the CPER section type of a generic processor error:
// a record of another component, which the board driver must leave alone.
inline constexpr EFI_GUID gCompanionForeignSectionType = {
    0x9876CCAD, 0x47B4, 0x4BDB, {0xB6, 0x5E, 0x16, 0xF1, 0x93, 0xC4, 0xF3, 0xDB}};
// 414E6BDD-E47B-47CC-B244-BB61020CF516, the vendor GUID of HwErrRec####.
inline constexpr EFI_GUID gCompanionHwErrRecVendor = {
    0x414E6BDD, 0xE47B, 0x47CC, {0xB2, 0x44, 0xBB, 0x61, 0x02, 0x0C, 0xF5, 0x16}};
// EA1FCAEE-3A77-4BB8-9B98-518E75D29A99, the vendor GUID of "MotherBoardHealth".
inline constexpr EFI_GUID gCompanionMotherBoardHealthVendor = {
    0xEA1FCAEE, 0x3A77, 0x4BB8, {0x9B, 0x98, 0x51, 0x8E, 0x75, 0xD2, 0x9A, 0x99}};
// E5DD1403-D622-C24E-8488-C71B17F5E802, the adapter information protocol.
inline constexpr EFI_GUID gCompanionAdapterInfoProtocol = {
    0xE5DD1403, 0xD622, 0xC24E, {0x84, 0x88, 0xC7, 0x1B, 0x17, 0xF5, 0xE8, 0x02}};
