// Bad scenario files: each gets exit status 2 and one message that names the offending key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/tools/tool_run.h"

namespace {

// One row of the table: a scenario text and the complaint it must cause. Both members point at
// string literals, which live as long as the program, so rows can be constexpr and copied freely
// and nothing has to be released.
struct BadScenario {
  const char* Text;
  // Compared as a prefix, so a row may stop before the end of the tool's sentence, as
  // "hobs[0].guid: expected a GUID" does. Cutting a row shorter loosens its check. The key path
  // joins object keys with dots and counts array elements from 0: "boots[0].hobs[2].guid" is the
  // guid of the third HOB of the first boot. A text that fails while being parsed, such as an
  // empty one, has no key path, and its message starts with the parser's own complaint.
  const char* Message; // expected after "<file>: "
};

// Many rows sit just past a limit: 11 files of 100 bytes need 1100 bytes on a volume of 1000, and
// one file plus a run of 16384 makes 16385 where 16384 are allowed. Others set two values against
// each other: the low byte of 0x01C7 is 0xC7, not the 0xC6 given as "processor-family". A row
// should break one rule only, or the message may name another key than the one meant. A text
// containing a parenthesis followed by a quote needs a delimiter, as in R"json(...)json", or the
// literal ends early.
constexpr BadScenario kBadScenarios[] = {
    {R"({"processors": {"count": 0}})", "processors.count: expected an integer from 1 to 64"},
    {R"({"processors": {"mtrr-pairs": [{"base": 0}]}})",
     "processors.mtrr-pairs[0]: expected \"base\" and \"mask\""},
    {R"({"processors": {"graphics": {"vendor": 1}}})", "processors.graphics.vendor: unknown key"},
    {R"({"boots": [{"hobs": [{"fvi": {"entries": []}}, {"capsule": {"data": "00"}},
                           {"guid": "947C974A-C5AA-48A2", "data": ""}]}]})",
     "boots[0].hobs[2].guid: expected a GUID like 947C974A-C5AA-48A2-A477-1A4C9F52E782"},
    {R"({"hobs": [{"guid": "947C974A-C5AA-48A2-A477-1A4C9F52E78G", "data": ""}]})",
     "hobs[0].guid: expected a GUID"},
    {R"({"hobs": [{"guid": "947C974A-C5AA-48A2-A477-1A4C9F52E782", "data": "ABC"}]})",
     "hobs[0].data: expected a string of hex bytes"},
    {R"({"hobs": [{"guid": "947C974A-C5AA-48A2-A477-1A4C9F52E782"}]})",
     "hobs[0]: missing key \"data\""},
    {R"({"hobs": [{"smbios": {"type": 1}, "fvi": {"entries": []}}]})",
     "hobs[0]: expected exactly one of"},
    {R"({"hobs": [{"smbios": {"type": 1, "colour": "red"}}]})",
     "hobs[0].smbios.colour: unknown key"},
    {R"({"hobs": [{"smbios": {"type": 256}}]})",
     "hobs[0].smbios.type: expected an integer from 0 to 255"},
    {R"({"hobs": [{"smbios": {"type": 2, "product": "A\u0001"}}]})",
     "hobs[0].smbios.product: expected printable ASCII"},
    {R"({"hobs": [{"smbios": {"type": 5, "strings": ["ok", ""]}}]})",
     "hobs[0].smbios.strings[1]: expected a non-empty string"},
    {R"({"hobs": [{"fvi": {"entries": [{"name": "RC", "version": "1.2.3"}]}}]})",
     "hobs[0].fvi.entries[0].version: expected a version"},
    {R"({"hobs": [{"fvi": {"entries": [{"name": "RC", "version": "1.2.256.0"}]}}]})",
     "hobs[0].fvi.entries[0].version: expected a version"},
    {R"({"hobs": [{"fvi": {"entries": [{"name": "RC", "version": "1.2.4294967297.0"}]}}]})",
     "hobs[0].fvi.entries[0].version: expected a version"},
    {R"({"hobs": [{"capsule": {"length": 16}}]})", "hobs[0].capsule: missing key \"data\""},
    {R"({"hobs": [{"capsule": {"data": "00", "fmp": {}}}]})",
     "hobs[0].capsule: expected only one of \"data\" and \"fmp\""},
    {R"({"hobs": [{"capsule": {"fmp": {"payloads": [{"version": 3}]}}}]})",
     "hobs[0].capsule.fmp.payloads[0]: missing key \"image-type\""},
    {R"({"hobs": [{"capsule": {"fmp": {"drivers": [{"file": "NoSuchDriver.efi"}]}}}]})",
     "hobs[0].capsule.fmp.drivers[0].file: no image file \"NoSuchDriver.efi\" in"},
    {R"({"hobs": [{"capsule": {"fmp": {"drivers": [{"file": "../images/FmpSampleDxe.efi"}]}}}]})",
     "hobs[0].capsule.fmp.drivers[0].file: expected the bare file name of an image"},
    {R"({"hobs": [{"capsule": {"fmp": {"drivers": [{"path": "FmpSampleDxe.efi"}]}}}]})",
     "hobs[0].capsule.fmp.drivers[0].path: unknown key"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                  "set-image-status": "EFI_NOPE"}]})",
     "firmware-management[0].set-image-status: unknown status name"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                  "device-path": "01 01 06 00 00"}]})",
     "firmware-management[0].device-path: expected device-path nodes"},
    {R"({"device-path-to-text": "yes"})", "device-path-to-text: expected true or false"},
    {R"({"faults": [{"service": "SetVariable", "argument": ""}]})",
     "faults[0].argument: expected a non-empty name"},
    {R"({"faults": [{"service": "SetVariable", "caller": 3}]})", "faults[0].caller: expected"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
        "further-descriptors": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                 "image-index": 1}]}]})",
     "firmware-management[0].further-descriptors[0].image-index: expected an image index that no "
     "other descriptor"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782"},
                                 {"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                  "name": "fmp0"}]})",
     "firmware-management[1].name: expected a name that no other instance has"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                  "set-image-statuses": ["EFI_SUCCESS", "EFI_NOPE"]}]})",
     "firmware-management[0].set-image-statuses[1]: unknown status name"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                  "checks-image": {"cert": "00"}}]})",
     "firmware-management[0].checks-image.cert: unknown key"},
    {R"({"firmware-management": [{"image-type": "947C974A-C5AA-48A2-A477-1A4C9F52E782",
                                  "flash-block-size": 0}]})",
     "firmware-management[0].flash-block-size: expected an integer from 1 to"},
    {R"({"hob-list": "no"})", "hob-list: expected true or false"},
    {R"({"hobs": [{"raw": ""}]})", "hobs[0].raw: expected 1 to 65528 bytes of HOB record"},
    {R"({"hobs": [{"raw": {"data": "00"}}]})", "hobs[0].raw: missing key \"type\""},
    {R"({"volumes": [{"files": [{"path": "\\bad\u0001name"}]}]})",
     "volumes[0].files[0].path: expected no control character"},
    {R"({"volumes": [{"files": [{"path": "\\a\uD83D\uDE00.cap"}]}]})",
     "volumes[0].files[0].path: expected UTF-8 text of at most 4096 bytes, every character below "
     "U+10000"},
    {R"({"volumes": [{"files": [{"path": "\\EFI\\f.bin", "count": 2, "size": 1}]}]})",
     "volumes[0].files[0].path: expected a run of \"#\""},
    {R"({"volumes": [{"files": [{"path": "\\a.bin", "size": 1},
                                 {"path": "\\f#.bin", "count": 16384}]}]})",
     "volumes[0].files[1]: expected at most 16384 files and directories on a volume"},
    {R"({"volumes": [{"capacity": 1000, "files": [{"path": "\\f#.bin", "count": 11, "size": 100}]}]})",
     "volumes[0].files[0]: expected the volume's files to fit in 1000 bytes"},
    {R"({"volumes": [{"files": [{"path": "\\a.bin", "file": "no-such-file.bin"}]}]})",
     "volumes[0].files[0].file: expected a regular file;"},
    {R"({"volumes": [{"files": [{"path": "\\a.bin", "file": "."}]}]})",
     "volumes[0].files[0].file: expected a regular file;"},
    {R"({"volumes": [{"name": "a", "partition": {"number": 2}}, {"name": "b", "port": 0,
                                                            "partition": {"number": 2}}]})",
     "volumes[1]: expected another partition number or disk than volumes[0]"},
    {R"({"volumes": [{"whole-disk": true, "partition": {"number": 2}}]})",
     "volumes[0].partition: expected no partition on a whole-disk volume"},
    {R"({"volumes": [{"partition": {"format": "mbr", "number": 5}}]})",
     "volumes[0].partition.number: expected an MBR partition number from 1 to 4"},
    {R"({"volumes": [{"partition": {"signature": "0x1234"}}]})",
     "volumes[0].partition.signature: expected a GUID"},
    {R"({"volumes": [{"bus": "usb"}]})", "volumes[0].bus: expected one of \"sata\", \"nvme\""},
    {R"({"volumes": [{"bus": "nvme", "port": 1}]})",
     "volumes[0].port: expected no SATA port on the NVMe bus"},
    {R"({"volumes": [{"eui64": "01 02"}]})", "volumes[0].eui64: expected on the NVMe bus only"},
    {R"({"volumes": [{"bus": "nvme", "eui64": "01 02"}]})", "volumes[0].eui64: expected 8 bytes"},
    {R"({"volumes": [{"file-system": false, "files": [{"path": "\\a", "size": 1}]}]})",
     "volumes[0].files: expected no files on a volume without a file system"},
    {R"({"hobs": [{"capsule": {"data": "00", "base": 4096}}]})",
     "hobs[0].capsule.base: unknown key"},
    {R"({"system-table-revision": -1})", "system-table-revision: expected an integer"},
    {R"({"system-table-revision": "0x1FFFFFFFF"})", "system-table-revision: expected an integer"},
    {R"({"tsc-frequency-hob": "fast"})", "tsc-frequency-hob: expected an integer"},
    {R"({"pcds": {"four": true}})", "pcds.four: expected a token number"},
    {R"({"pcds": [449]})", "pcds: expected an object"},
    {R"({"protocols": {"smbios": "yes"}})", "protocols.smbios: expected true or false"},
    {R"({"protocols": {"acpi": true}})", "protocols.acpi: unknown key"},
    {R"({"drivers-connected": "sometimes"})",
     "drivers-connected: expected one of \"never\", \"before-load\", \"once\", \"twice\""},
    {R"({"pm-timer": false})", "pm-timer: expected one of \"running\", \"stopped\""},
    {R"({"pci-unclaimed-reads": "random"})",
     "pci-unclaimed-reads: expected one of \"ones\", \"zeros\""},
    {R"({"ethernet": {"phy": "slow"}})", "ethernet.phy: expected one of"},
    {R"({"ethernet": {"phy-id": 65536}})", "ethernet.phy-id: expected an integer"},
    {R"({"flash": {"size": 1}})", "flash.size: unknown key"},
    {R"({"console-keys": ["yes"]})", "console-keys[0]: expected"},
    {R"({"console-keys": [{"char": "y", "scan": 1}]})", "console-keys[0]: expected one character"},
    {R"({"pmc": {"registers": [{"register": 4096}]}})",
     "pmc.registers[0]: expected \"register\" and \"value\""},
    {R"({"acpi": {"rsdp-revision": 1}})", "acpi.rsdp-revision: expected 0 (RSDT only)"},
    {R"({"acpi": {"rsdp-revision": 3}})", "acpi.rsdp-revision: expected an integer"},
    {R"({"acpi": {"fpdt": true}})", "acpi.fpdt: unknown key"},
    {R"json({"adapters": [{"device-path": "Pci(0x1F)"}]})json",
     "adapters[0].device-path: unknown node"},
    {R"({"adapters": [{"device-path": "0101FF00"}]})",
     "adapters[0].device-path: the first node's Length runs past the bytes given"},
    {R"({"adapters": [{"blocks": [{"type": "13A83EC2-26CF-8F3E-EEA0-366EE2192F1B",
                                    "entries": [], "raw": "00"}]}]})",
     "adapters[0].blocks[0]: expected one form"},
    {R"({"adapters": [{"blocks": [{"entries": []}]}]})",
     "adapters[0].blocks[0]: missing key \"type\""},
    {R"({"adapters": [{"supported-types-status": "EFI_BROKEN"}]})",
     "adapters[0].supported-types-status: unknown status name"},
    {R"({"variable-store": {"max-variable-size": 70000}})",
     "variable-store: \"max-variable-size\" exceeds the store's capacity"},
    {R"({"variable-store": {"hardware-error-records": "no"}})",
     "variable-store.hardware-error-records: expected true or false"},
    {R"({"firmware-management": [{"image-type": "5E1F3A2B-7C44-4D6E-9A10-0B2C3D4E5F60",
                                   "last-update-time": "2026-13-02 14:05:00"}]})",
     "firmware-management[0].last-update-time: expected a date and time"},
    {R"({"tpm": {"kind": "3.0"}})", "tpm.kind: expected one of \"2.0\", \"1.2\", \"none\""},
    {R"({"tpm": {"banks": ["sha256", "sm3_256"]}})", "tpm.banks[1]: expected \"sha1\""},
    {R"({"tpm": {"banks": ["sha1", "sha1"]}})", "tpm.banks[1]: bank given twice"},
    {R"({"tpm": {"banks": []}})", "tpm.banks: a TPM 2.0 needs at least one bank"},
    {R"({"tpm": {"event-log-size": 2097152}})", "tpm.event-log-size: expected an integer"},
    {R"({"hobs": [{"telemetry": {"head": "00000000000000000000000000000000000000000000000000000000000000000000000000000000FF"}}]})",
     "hobs[0].telemetry.head: expected at most 40 bytes"},
    {R"({"hobs": [{"processor": {"processor-index": 65536}}]})",
     "hobs[0].processor.processor-index: expected an integer"},
    {R"({"hobs": [{"processor": {"voltage": 256}}]})",
     "hobs[0].processor.voltage: expected an integer"},
    {R"({"hobs": [{"processor": {"processor-family": "0xC6", "processor-family-2": "0x01C7"}}]})",
     "hobs[0].processor.processor-family-2: its low byte is \"processor-family\""},
    {R"({"hobs": [{"processor": {"strings": ["Contoso", "X7", "extra"]}}]})",
     "hobs[0].processor.strings: expected at most 2 strings"},
    {R"({"hobs": [{"processor": {"manufacturer": "Contoso"}}]})",
     "hobs[0].processor.manufacturer: unknown key"},
    {R"({"hobs": [{"cache": {"maximum-cache-size-2": "0x100000000"}}]})",
     "hobs[0].cache.maximum-cache-size-2: expected an integer"},
    {R"({"hobs": [{"cache": {"socket-designation": 2, "strings": ["L1 Cache"]}}]})",
     "hobs[0].cache.socket-designation: names string 2 but \"strings\" holds 1"},
    {R"({"hobs": [{"cache": {"strings": [""]}}]})",
     "hobs[0].cache.strings[0]: expected a non-empty"},
    {R"({"hobs": [{"cache": {}, "processor": {}}]})", "hobs[0]: expected exactly one of"},
    {R"({"protocols": {"smbios-version": "2.8"}})",
     "protocols.smbios-version: expected a version major.minor from 3.0 on"},
    {R"({"protocols": {"smbios-version": "3.2.1"}})",
     "protocols.smbios-version: expected a version major.minor from 3.0 on"},
    {R"({"firmware-mailbox": {"mode": -1}})", "firmware-mailbox.mode: expected an integer"},
    {R"({"firmware-mailbox": {"query-status": "EFI_BROKEN"}})",
     "firmware-mailbox.query-status: unknown status name"},
    {R"({"firmware-mailbox": {"reply": "0"}})", "firmware-mailbox.reply: expected"},
    {R"({"sensor-hub-message-skip": 1})", "sensor-hub-message-skip: expected true or false"},
    {R"({"console-input": "late"})",
     "console-input: expected one of \"present\", \"absent\", \"from-second-connection\""},
    {R"({"volumes": {"name": "disk0"}})", "volumes: expected an array"},
    {R"({"volumes": [{"files": [{"hex": "00"}]}]})", "volumes[0].files[0]: missing key \"path\""},
    {R"({"volumes": [{"files": [{"path": "\\a.cap", "hex": "00", "text": "a"}]}]})",
     "volumes[0].files[0]: expected one of \"hex\", \"text\", \"capsule\", \"file\" or \"size\""},
    {R"({"volumes": [{"files": [{"path": "\\a.cap", "attributes": ["secret"]}]}]})",
     "volumes[0].files[0].attributes[0]: expected one of"},
    {R"({"volumes": [{"files": [{"path": "\\a", "hex": "00"}, {"path": "\\a\\b", "hex": "00"}]}]})",
     "volumes[0].files[1].path: expected a path of a file below the root, not through a file"},
    {R"({"volumes": [{"files": [{"path": "\\a.cap", "capsule": {"data": "00"}}]}]})",
     "volumes[0].files[0].capsule.data: unknown key"},
    {R"({"volumes": [{"files": [{"path": "\\a.cap", "capsule": {"fmp": {"payloads": [{}]}}}]}]})",
     "volumes[0].files[0].capsule.fmp.payloads[0]: missing key \"image-type\""},
    {R"({"volumes": [{"capacity": -1}]})", "volumes[0].capacity: expected an integer"},
    {R"({"volumes": [{"write-protected": "yes"}]})",
     "volumes[0].write-protected: expected true or false"},
    {R"({"volumes": [{"colour": "red"}]})", "volumes[0].colour: unknown key"},
    {R"({"volumes": [{}], "boot-options": [{"number": 1, "volume": "disk7"}]})",
     "boot-options[0].volume: expected the name of a volume of \"volumes\""},
    {R"({"volumes": [{}], "boot-options": [{"volume": "disk0"}]})",
     "boot-options[0]: missing key \"number\""},
    {R"({"volumes": [{}], "boot-options": [{"number": 1, "volume": "disk0", "form": "short"}]})",
     "boot-options[0].form: expected one of \"hard-drive\", \"full-path\""},
    {R"({"boot-order": [1, 65536]})", "boot-order[1]: expected an integer from 0 to 65535"},
    {R"({"boot-next": "one"})", "boot-next: expected an integer"},
    {R"({"volumes": [{}], "boots": [{}, {"left-by-os": {"files": [{"volume": "disk1",
         "path": "\\a.cap", "hex": "00"}]}}]})",
     "boots[1].left-by-os.files[0].volume: expected the name of a volume of \"volumes\""},
    {R"({"volumes": [{}], "boots": [{"left-by-os": {"files": [{"path": "\\a.cap"}]}}]})",
     "boots[0].left-by-os.files[0]: missing key \"volume\""},
    {R"({"boots": [{"left-by-os": {"update-capsule": [{"data":
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 1C 00 00 00 00 00 01 00 1C 00 00 00"}]}}]})",
     "boots[0].left-by-os.update-capsule: the first boot has no boot before it whose OS could "
     "call UpdateCapsule"},
    {R"({"left-by-os": {"update-capsule": []}, "boots": [{}, {"left-by-os": {"update-capsule":
        [{"data": "01 02"}]}}]})",
     "boots[1].left-by-os.update-capsule[0]: expected a capsule of at least its 28-byte header"},
    {R"({"boots": [{}, {"left-by-os": {"update-capsule": [{"fmp": {}, "data": "00"}]}}]})",
     "boots[1].left-by-os.update-capsule[0]: expected one of \"data\" and \"fmp\""},
    {R"({"capsule-services": {"esrt": 1}})", "capsule-services.esrt: expected true or false"},
    {R"({"capsule-services": {"max-capsule-size": 10}})",
     "capsule-services.max-capsule-size: expected an integer from 28 to 1073741824"},
    {R"({"capsule-services": {"update": true}})", "capsule-services.update: unknown key"},
    {R"({"volumes": [{}], "boots": [{"left-by-os": {"files": [{"volume": "disk0",
         "path": "\\"}]}}]})",
     "boots[0].left-by-os.files[0].path: expected a path of a file below the root"},
    {R"({"volumes": [{}], "boots": [{"left-by-os": {"variables": [{"name": "OsIndications"}]}}]})",
     "boots[0].left-by-os.variables[0]: missing key \"guid\""},
    {R"({"boots": [{"left-by-os": {"disks": []}}]})", "boots[0].left-by-os.disks: unknown key"},
    {R"({"faults": [{"ordinal": 1}]})", "faults[0]: missing key \"service\""},
    {R"({"faults": [{"service": "SetVariable", "status": "EFI_BROKEN"}]})",
     "faults[0].status: unknown status name"},
    {R"({"drivers": ["BoardInitDxe", "OtherDxe"]})", "drivers[1]: expected one of"},
    {R"({"variables": [{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
         "attributes": ["NV", "XX"], "data": "00"}]})",
     "variables[0].attributes[1]: expected one of"},
    {R"({"variables": [{"guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9", "data": "00"}]})",
     "variables[0]: missing key \"name\""},
    {R"({"variables": [{"name": "Setup", "guid": "EC87D643-EBA4-4BB5-A1E5-3F3E36B20DA9",
         "data": "00", "size": 4}]})",
     "variables[0]: expected either \"data\" or \"size\""},
    {R"({"boots": [{"variables": []}]})", "boots[0].variables: unknown key"},
    {R"({"boots": {"hobs": []}})", "boots: expected an array"},
    {R"({"boots": [{}, {}], "boot-count": 1})", "boot-count: expected at least as many boots"},
    {R"({"boot-count": 0})", "boot-count: expected an integer from 1 to 1000"},
    {R"({"colour": "red"})", "colour: unknown key"},
    {R"([1, 2])", "expected a JSON object at the top level"},
    {R"({"name": "x",)", "line 1, column 14: syntax error"},
    {"", "line 1, column 1: syntax error"},
    {R"({"tsc-frequency-hob": 1e400})", "number overflow parsing '1e400'"},
    {R"({"acpi": {"tables": ["00 00"]}})",
     "acpi.tables[0]: expected a description table of 36 bytes to 64 KiB"},
    {R"({"acpi": {"tables": [["54 45 53 54 30 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"]]}})",
     "acpi.tables[0]: the table's Length (48) is not its size (36)"},
    {R"({"acpi": {"tables": [["46 50 44 54 24 00 00 00 00 00 00 00 00 00 00 00 00 00",
                                "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"]]}})",
     "acpi.tables[0]: the platform makes no FPDT from a scenario"},
    // A key given twice would otherwise keep its last value without a word.
    {R"({"name": "a", "name": "b"})", "name: the key is given twice in one object"},
    {R"({"boots": [{}, {"hobs": [{"smbios": {"type": 1, "type": 2}}]}]})",
     "boots[1].hobs[0].smbios.type: the key is given twice in one object"},
    {R"({"hobs": [[1, {"a": 1}], {"b": 1, "b": 1}]})",
     "hobs[1].b: the key is given twice in one object"},
};

// The fixture is empty: it only ties the table's row type to the TEST_P below. GoogleTest builds a
// new fixture object for each case, so cases share no state through it and can run alone or in
// another order.
class ScenarioValidation : public ::testing::TestWithParam<BadScenario> {};

// Runs once for each row of kBadScenarios: it writes the row's text to a file, gives that file to
// the boot tool and checks the exit status, the start of the message and its length in lines. The
// checks are EXPECTs, so a failing row shows all that is wrong with it in one run.
TEST_P(ScenarioValidation, ExitsWithStatus2AndNamesTheKey) {
  TempFolder Folder;
  // Write returns the path of the file it made. The same string goes on the command line and into
  // the expected message, so the tool has to repeat the path just as it was given.
  std::string Path = Folder.Write("scenario.json", GetParam().Text);
  ToolRun Run = RunBootTool(Path);
  // Status 2 stands for bad input and is kept apart from status 1, which MissingDriversAreReported
  // expects when the input is fine but a driver is absent. The scenario text is streamed into the
  // failure because GoogleTest has no printer for BadScenario and would show the row as raw bytes.
  EXPECT_EQ(Run.Status, 2) << GetParam().Text << "\n" << Run.Out;
  // rfind with start position 0 can match only at the beginning, so the result is 0 if the output
  // starts with the expected text and npos otherwise. For the text {"boot-count": 0} the output
  // must begin with "dxe-boot: ", the path, ": " and then "boot-count: expected an integer from 1
  // to 1000". Whatever comes before that, even a blank or a log line, makes the case fail.
  EXPECT_EQ(Run.Out.rfind("dxe-boot: " + Path + ": " + GetParam().Message, 0), 0u)
      << GetParam().Text << "\n"
      << Run.Out;
  // One line, no report, no exception trace.
  EXPECT_EQ(Run.Out.find('\n'), Run.Out.size() - 1) << Run.Out;
}

// Without this the TEST_P has no rows to run on. The lambda names each case by its position from
// 0, so the first row is Case0. Inserting a row in the middle renames the ones after it, which
// matters to a test filter that picks cases by number. GoogleTest wants these names unique and
// made of letters, digits and underscores, so the JSON text itself could not serve as a name.
INSTANTIATE_TEST_SUITE_P(BadScenarios, ScenarioValidation, ::testing::ValuesIn(kBadScenarios),
                         [](const auto& Info) { return "Case" + std::to_string(Info.index); });

// Covers input that fails before there is any JSON to judge. It must end like a bad scenario, with
// status 2 and the path in the message.
TEST(ScenarioFile, MissingOrUnreadableFileIsABadInput) {
  TempFolder Folder;
  // The first path does not exist; the second is the folder itself. On Linux a directory can be
  // opened for reading and fails only when it is read, so a test of the open alone would not
  // notice it. Both elements are turned into std::string because a braced list in a range-for
  // needs one common type.
  for (const std::string& Path : {(Folder.Path / "absent.json").string(), Folder.Path.string()}) {
    ToolRun Run = RunBootTool(Path);
    EXPECT_EQ(Run.Status, 2) << Run.Out;
    // Only the tool's name and the path are fixed. The reason after them may differ between the
    // two cases and be reworded without breaking this test.
    EXPECT_EQ(Run.Out.rfind("dxe-boot: " + Path + ": ", 0), 0u) << Run.Out;
  }
}

// A lone "-" in place of a file name makes the tool read the scenario from its standard input. One
// good and one bad text go through the pipe, to show that both the report and the error message
// work without a path.
TEST(ScenarioFile, DashReadsStandardInput) {
  // The single quotes keep the JSON's double quotes away from the shell. A pipeline's status is
  // that of its last command, so the status seen here is the boot tool's and not echo's.
  ToolRun Good = RunCommand("echo '{\"name\": \"piped\", \"boot-count\": 1}' | " +
                            std::string(DXE_BOOT_TOOL) + " - --json");
  // This has to stop the test on failure: the next line parses the output with exceptions on, and
  // an error message is not JSON.
  ASSERT_EQ(Good.Status, 0) << Good.Out;
  // The name given in the piped text comes back in the report, which shows that the tool really
  // used its standard input and did not run some other scenario.
  EXPECT_EQ(nlohmann::json::parse(Good.Out)["scenario"], "piped");
  // An unknown key is enough to get the text refused. Its value does not matter, as the message
  // complains about the key itself.
  ToolRun Bad = RunCommand("echo '{\"colour\": 1}' | " + std::string(DXE_BOOT_TOOL) + " -");
  EXPECT_EQ(Bad.Status, 2);
  // There is no path to repeat, so "standard input" takes its place in the message. The rest keeps
  // the form used for files: the key path, a colon and the complaint.
  EXPECT_EQ(Bad.Out.rfind("dxe-boot: standard input: colour: unknown key", 0), 0u) << Bad.Out;
}

// The text is neither JSON nor valid UTF-8. The tool must still refuse it with its ordinary status
// and not die on an exception.
TEST(ScenarioFile, BinaryGarbageIsABadInput) {
  TempFolder Folder;
  // The length 5 is needed because the first byte is null: built from the bare literal, the string
  // would end there and the file would be empty, which is a case the table already has. The bytes
  // 0xFF and 0x80 cannot stand where they do in UTF-8.
  std::string Path = Folder.Write("noise.json", std::string("\x00\xFF\x7B\x22\x80", 5));
  ToolRun Run = RunBootTool(Path);
  // Only the status is checked, so the parser's wording for such input is left open.
  EXPECT_EQ(Run.Status, 2) << Run.Out;
}

// Mistakes on the command line share status 2 with bad scenario files, so a script that calls the
// tool needs one test for both.
TEST(CommandLine, BadOptionsAreBadInput) {
  // In order: a boot count below the least allowed, 1; a count that is not a number; an option
  // that does not exist; and two scenario files where one is taken. Each string is passed on whole
  // and may hold several arguments.
  for (const char* Arguments : {"--boots 0", "--boots x", "--frobnicate", "a.json b.json"}) {
    ToolRun Run = RunBootTool(Arguments);
    // An EXPECT lets the loop go on to the remaining strings, and the streamed arguments tell
    // which of them failed.
    EXPECT_EQ(Run.Status, 2) << Arguments << ": " << Run.Out;
  }
}

// The option is given without a scenario and must succeed by itself. The output ties the tool to a
// report format that readers of the JSON can check for.
TEST(CommandLine, VersionNamesTheReportFormat) {
  ToolRun Run = RunBootTool("--version");
  EXPECT_EQ(Run.Status, 0);
  // The version text after the name is not compared, so a new version leaves this test alone.
  EXPECT_EQ(Run.Out.rfind("dxe-boot ", 0), 0u) << Run.Out;
  // The format number is fixed here on purpose of the check: raising it in the tool fails this
  // test until the number is changed here too. The newline is part of the searched text, so
  // nothing may follow the bracket on its line.
  EXPECT_NE(Run.Out.find("(report format 2)\n"), std::string::npos) << Run.Out;
}

// The command line is well formed and only the drivers are absent, which is why status 1 is
// expected and not the 2 of bad input.
TEST(CommandLine, MissingDriversAreReported) {
  TempFolder Folder;
  // Nothing is written to the new folder, so the first driver the tool looks for in it cannot be
  // found.
  ToolRun Run = RunBootTool("--drivers " + Folder.Path.string());
  EXPECT_EQ(Run.Status, 1);
  // Searched for anywhere in the output, not only at its start. The message has to give the full
  // path, made of the folder passed with --drivers and the driver's file name, so that a user can
  // see where the tool looked. If the driver named first in this situation changes, the name here
  // must follow.
  EXPECT_NE(Run.Out.find("no driver at " + (Folder.Path / "BoardInitDxe.so").string()),
            std::string::npos)
      << Run.Out;
}

} // namespace
