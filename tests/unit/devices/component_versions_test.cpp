// The UNDI and GOP collectors: which image's version is taken, how the GOP text is read, and
// that each writes only its own entry and only once its protocol is there.
#include <gtest/gtest.h>

#include "board/smbios/component_versions.h"
#include "board/smbios/platform_fvi_entries.h"
#include "common/firmware_services/protocols/gop_version.h"
#include "tests/support/devices_guids.h"
#include "tests/unit/devices/fake_devices.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Major, minor, revision, build of a platform FVI entry.
std::vector<int> Version(size_t Entry) {
  // Reads the global table that the collectors write to, so the result reflects the most recent
  // write, whichever board made it.
  const FVI_ENTRY& E = mPlatformFviEntries[Entry];
  return {E.Major, E.Minor, E.Revision, E.Build};
}
// The values the Board constructor puts in each entry. Finding them afterwards means that the
// collector did not write the entry.
const std::vector<int> kUnavailable = {0xFF, 0xFF, 0xFF, 0xFFFF};

struct Board : devices::Board {
  // The entry table is global and outlives a board. Without this reset, a version from an earlier
  // case could make a later one pass.
  Board() {
    for (size_t I = 0; I < PLATFORM_FVI_ENTRY_COUNT; ++I) {
      SetPlatformFviVersion(I, 0xFF, 0xFF, 0xFF, 0xFFFF);
    }
  }
  // The event has no notify function, because the tests call the collector themselves and pass the
  // event in.
  EFI_EVENT Armed() {
    EFI_EVENT Event;
    BootServices.CreateEvent(EVT_NOTIFY_SIGNAL, TPL_CALLBACK, nullptr, nullptr, &Event);
    return Event;
  }
  bool Closed(EFI_EVENT Event) const {
    // An event handle is its position in Events plus one, so the first event is not a null handle.
    return Events.at(reinterpret_cast<uintptr_t>(Event) - 1).Closed;
  }
};

const Bytes kUndiFile = devices::FirmwareFileNode(documented::UndiDriverFile);
const Bytes kOtherFile =
    devices::FirmwareFileNode(documented::Guid("11111111-2222-3333-4444-555555555555"));
// A firmware volume node: type 4, subtype 7, length 20, which is the 4-byte header and a 16-byte
// GUID.
const Bytes kVolume = {0x04, 0x07, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

TEST(CollectUndiVersion, TakesTheBindingVersionOfTheImageLoadedFromTheUndiFile) {
  const struct {
    const char* Name;
    std::vector<devices::Image> Images;
    std::vector<int> Expected;
  } Cases[] = {
      {"UndiAfterVolume",
       {{devices::DevicePath({kOtherFile}), true, 0x09090909},
        {devices::DevicePath({kVolume, kUndiFile}), true, 0x0102030A}},
       {1, 2, 3, 10}},
      {"UndiNotLastNode",
       {{devices::DevicePath({kUndiFile, kVolume}), true, 0x01020304}},
       {0xFF, 0xFF, 0xFF, 0x00FF}},
      {"UndiWithoutBindingThenAnother",
       {{devices::DevicePath({kUndiFile}), false, 0},
        {{}, true, 0x01010101},
        {devices::DevicePath({kUndiFile}), true, 0x04050607}},
       {4, 5, 6, 7}},
      {"NoImages", {}, {0xFF, 0xFF, 0xFF, 0x00FF}},
      {"OnlyAnEndNode", {{devices::DevicePath({}), true, 0x01020304}}, {0xFF, 0xFF, 0xFF, 0x00FF}},
      // Only the node's own 20 bytes may name the file: a shorter node holding the start of the
      // UNDI name must not borrow the rest from the end node and past the path.
      {"FirmwareFileNodeShorterThanItsName",
       {{Bytes{0x04, 0x06, 0x08, 0x00, 0xF8, 0xB1, 0x58, 0xC3, 0x7F, 0xFF, 0x04, 0x00}, true,
         0x01020304}},
       {0xFF, 0xFF, 0xFF, 0x00FF}},
      {"FirmwareFileNodeLongerThanItsLayout",
       {{devices::DevicePath({[] {
           Bytes Node = devices::FirmwareFileNode(documented::UndiDriverFile);
           Node[2] = 24;
           Node.insert(Node.end(), 4, 0);
           return Node;
         }()}),
         true, 0x01020304}},
       {0xFF, 0xFF, 0xFF, 0x00FF}},
      {"NodeShorterThanItsHeader",
       {{Bytes{0x04, 0x06, 0x02, 0x00, 0x7F, 0xFF, 0x04, 0x00}, true, 0x01020304}},
       {0xFF, 0xFF, 0xFF, 0x00FF}},
  };
  for (const auto& C : Cases) {
    Board B;
    int Pxe;
    B.InstallProtocol(documented::PxeBaseCode, &Pxe);
    B.Images = C.Images;
    EFI_EVENT Event = B.Armed();
    CollectUndiVersion(Event, nullptr);
    EXPECT_TRUE(B.Closed(Event)) << C.Name;
    EXPECT_EQ(Version(PLATFORM_FVI_UNDI), C.Expected) << C.Name;
    EXPECT_TRUE(B.Pool.empty()) << C.Name << ": the handle buffer is freed";
  }
}

// Without the protocol even the not-found value must not be written, and the event stays open so
// that a later signal can try again.
TEST(CollectUndiVersion, StaysArmedWithoutThePxeProtocol) {
  Board B;
  B.Images = {{devices::DevicePath({kUndiFile}), true, 0x01020304}};
  EFI_EVENT Event = B.Armed();
  CollectUndiVersion(Event, nullptr);
  EXPECT_FALSE(B.Closed(Event));
  EXPECT_EQ(Version(PLATFORM_FVI_UNDI), kUnavailable);
}

struct Gop {
  GOP_VERSION_PROTOCOL Protocol{};
  std::u16string Text;
  EFI_STATUS Status = EFI_SUCCESS;
  std::string Language;
};
// The callback is a plain function, so the test reaches its text and status through this pointer.
// It must be set before the collector runs.
Gop* gGop = nullptr;
EFI_STATUS EFIAPI GetVersionText(GOP_VERSION_PROTOCOL* This, const CHAR8* Language, CHAR16** Text) {
  EXPECT_EQ(This, &gGop->Protocol);
  gGop->Language = Language;
  *Text = gGop->Text.data();
  return gGop->Status;
}

// The three parts go to minor, revision and build, while major is 0. "21" becomes 0x21, not 21,
// and "1058" becomes 0x1058. A fourth part is dropped, characters that are not digits are skipped,
// and an empty part gives 0.
TEST(CollectGopVersion, ReadsEachDecimalDigitAsOneHexNibble) {
  const struct {
    std::u16string Text;
    std::vector<int> Expected;
  } Cases[] = {
      {u"9.0.1039", {0, 0x09, 0x00, 0x1039}},
      {u"21.0.1058", {0, 0x21, 0x00, 0x1058}},
      {u"1.2.3.4", {0, 1, 2, 3}},
      {u"V10.A.7", {0, 0x10, 0x00, 0x0007}},
      {u"", {0, 0, 0, 0}},
  };
  for (const auto& C : Cases) {
    Board B;
    Gop G;
    gGop = &G;
    G.Protocol.GetVersionText = GetVersionText;
    G.Text = C.Text;
    B.InstallProtocol(documented::GopVersion, &G.Protocol);
    EFI_EVENT Event = B.Armed();
    CollectGopVersion(Event, nullptr);
    EXPECT_TRUE(B.Closed(Event));
    EXPECT_EQ(G.Language, "en-US");
    EXPECT_EQ(Version(PLATFORM_FVI_GOP), C.Expected) << std::string(C.Text.begin(), C.Text.end());
    EXPECT_EQ(Version(PLATFORM_FVI_UNDI), kUnavailable) << "only its own entry";
  }
}

// One event serves both calls. A missing protocol leaves it open, but once the protocol exists the
// event is closed even though fetching the text fails.
TEST(CollectGopVersion, AFailedTextOrAMissingProtocolLeavesTheEntry) {
  Board B;
  EFI_EVENT Event = B.Armed();
  CollectGopVersion(Event, nullptr);
  EXPECT_FALSE(B.Closed(Event));
  Gop G;
  gGop = &G;
  G.Protocol.GetVersionText = GetVersionText;
  G.Text = u"9.0.1039";
  // The text stays valid, so the entry is left alone because of the status and not for lack of a
  // string.
  G.Status = EFI_UNSUPPORTED;
  B.InstallProtocol(documented::GopVersion, &G.Protocol);
  CollectGopVersion(Event, nullptr);
  EXPECT_TRUE(B.Closed(Event));
  EXPECT_EQ(Version(PLATFORM_FVI_GOP), kUnavailable);
}

TEST(ParseGopVersionText, StopsAtTheLimitWithoutANul) {
  const CHAR16 Text[] = {u'1', u'.', u'2', u'.', u'3', u'4'}; // no NUL inside the limit
  UINT32 Parts[3];
  // The limit of 5 covers "1.2.3". Reading one character more would turn the third part into 0x34.
  ParseGopVersionText(Text, 5, Parts);
  EXPECT_EQ(Parts[0], 1u);
  EXPECT_EQ(Parts[1], 2u);
  EXPECT_EQ(Parts[2], 3u);
}

} // namespace
