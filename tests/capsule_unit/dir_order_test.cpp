// Order of the capsule directory and the listing that drops ".", hidden and system entries.
#include <algorithm>
#include <memory>
#include <numeric>

#include "capsule/capsule_directory.h"
#include "capsule/dir_entry_order.h"
#include "capsule/dir_entry_sort.h"
#include "tests/capsule_unit/capsule_fixture.h"

namespace capfake {
namespace {

// Checks the comparison of names, the sort of directory entries and the listing of a real
// directory in turn. The order tests build EFI_FILE_INFO records in byte vectors, hand
// SortDirEntries an array of pointers to them and read the result through the reordered pointers.
// Those pointers lead into the vectors and hold only while the vectors live. The last test goes
// through the fake volume instead: it opens the directory, lists it, copies the names out and
// frees the list before it compares the pool.
struct Entry {
  std::vector<uint8_t> Bytes;
  EFI_FILE_INFO* Info() { return reinterpret_cast<EFI_FILE_INFO*>(Bytes.data()); }
};

// EFI_FILE_INFO has 80 bytes before FileName, and Attribute is the last field in them, at offset
// 72. The other fields stay zero, so only name and attribute can tell two entries apart.
Entry Make(const std::u16string& Name, uint64_t Attribute = 0) {
  Entry E{std::vector<uint8_t>(80)};
  auto N = Utf16Bytes(Name);
  E.Bytes.insert(E.Bytes.end(), N.begin(), N.end());
  Put64(E.Bytes, 72, Attribute);
  return E;
}

// The sort moves pointers, not records, so the names are copied out in pointer order while Entries
// still lives. FileName is read up to its NUL, which the bytes from Make must therefore contain.
std::vector<std::u16string> Sorted(std::vector<std::pair<std::u16string, uint64_t>> Names) {
  std::vector<Entry> Entries;
  for (auto& [Name, Attribute] : Names)
    Entries.push_back(Make(Name, Attribute));
  std::vector<EFI_FILE_INFO*> Pointers;
  for (auto& E : Entries)
    Pointers.push_back(E.Info());
  SortDirEntries(Pointers.data(), Pointers.size());
  std::vector<std::u16string> Out;
  for (auto* I : Pointers)
    Out.push_back(I->FileName);
  return Out;
}

constexpr uint64_t Dir = 0x10;

TEST(DirectoryOrder, SortsParentThenDirectoriesThenFilesByCaseBlindName) {
  struct Case {
    std::vector<std::pair<std::u16string, uint64_t>> In;
    std::vector<std::u16string> Out;
  };
  // In the first row a.bin precedes A.cap because the bases match without case and bin comes
  // before cap; by raw character values A (0x41) would lead. fw10 precedes fw2 since digits
  // compare as characters, not as numbers. sub goes before aaa.cap and zz before a because
  // directories precede files whatever their names.
  const Case Cases[] = {
      {{{u"readme", 0}, {u"b.cap", 0}, {u"A.cap", 0}, {u"a.bin", 0}},
       {u"a.bin", u"A.cap", u"b.cap", u"readme"}},
      {{{u"fw.cap", 0}, {u"fw", 0}}, {u"fw", u"fw.cap"}},
      {{{u"fw2.cap", 0}, {u"fw10.cap", 0}}, {u"fw10.cap", u"fw2.cap"}},
      {{{u"fw.old.cap", 0}, {u"fw.cap", 0}}, {u"fw.cap", u"fw.old.cap"}},
      {{{u"aaa.cap", 0}, {u"sub", Dir}}, {u"sub", u"aaa.cap"}},
      {{{u"zz", Dir}, {u"a", 0}, {u"..", Dir}}, {u"..", u"zz", u"a"}},
      {{{u".profile", 0}, {u"b", 0}}, {u".profile", u"b"}}, // a leading dot is no extension
      {{{u"\u00e9t\u00e9.cap", 0}, {u"\u00c9T\u00c9.bin", 0}},
       {u"\u00c9T\u00c9.bin", u"\u00e9t\u00e9.cap"}},
  };
  for (const Case& C : Cases) {
    EXPECT_EQ(Sorted(C.In), C.Out);
  }
}

// The lengths count characters, not bytes. The last check wants an exact difference, 0xF7 - 0xD7 =
// 0x20: folding the division sign like a letter would take 0x20 off it, make it U+00D7 and give 0.
TEST(DirectoryOrder, ComparesBaseBeforeExtensionAndPadsWithSpaces) {
  EXPECT_LT(CompareFileNames(u"fw", u"fw.cap"), 0);
  EXPECT_GT(CompareFileNames(u"fw.cap", u"fw"), 0);
  EXPECT_EQ(CompareFileNames(u"FW.CAP", u"fw.cap"), 0);
  // padding: "ab" is "ab " against "ab!" (space 0x20 below "!" 0x21)
  EXPECT_LT(CompareNamesNoCase(u"ab", 2, u"ab!", 3), 0);
  EXPECT_EQ(CompareNamesNoCase(u"ab", 2, u"ab ", 3), 0);
  // U+00F7 (division sign) is not a letter: it stays, unlike U+00E0-U+00FE around it
  EXPECT_EQ(CompareNamesNoCase(u"\u00f7", 1, u"\u00d7", 1), 0xF7 - 0xD7);
}

// Large listings in the shapes that make a plain quicksort recurse once per entry.
TEST(DirectoryOrder, SortsLargeSortedReversedAndEqualListings) {
  const size_t N = 20000;
  std::vector<Entry> Entries;
  for (size_t I = 0; I < N; I++) {
    char Name[16];
    // Leading zeros make the order of creation the sorted order as well: f000002 precedes f000010,
    // where f2 would follow f10.
    std::snprintf(Name, sizeof(Name), "f%06zu.cap", I);
    Entries.push_back(Make(std::u16string(Name, Name + std::strlen(Name))));
  }
  std::vector<Entry> Same(N, Make(u"same.cap"));
  auto Less = [](EFI_FILE_INFO* A, EFI_FILE_INFO* B) { return CompareDirEntries(A, B) < 0; };
  // Shape 0 is already sorted, 1 is reversed and 2 holds 20000 separate records with one name.
  for (int Shape = 0; Shape < 3; Shape++) {
    std::vector<EFI_FILE_INFO*> Pointers;
    for (auto& E : Shape == 2 ? Same : Entries)
      Pointers.push_back(E.Info());
    if (Shape == 1)
      std::reverse(Pointers.begin(), Pointers.end());
    SortDirEntries(Pointers.data(), Pointers.size());
    EXPECT_TRUE(std::is_sorted(Pointers.begin(), Pointers.end(), Less)) << Shape;
  }
}

// ".." goes before everything, itself included, so the order is not a strict weak one: a crafted
// listing of many ".." entries, alone or among files, must still sort inside its array.
TEST(DirectoryOrder, SortsInsideItsArrayWhenParentEntriesRepeat) {
  const std::pair<size_t, bool> Cases[] = {{17, false}, {40, false}, {40, true}, {300, true}};
  for (auto [Parents, WithFiles] : Cases) {
    SCOPED_TRACE(testing::Message() << Parents << (WithFiles ? " among files" : " alone"));
    std::vector<Entry> Entries;
    for (size_t I = 0; I < Parents; I++) {
      Entries.push_back(Make(u"..", Dir));
      if (!WithFiles)
        continue;
      char Name[16];
      // The numbers count down, so 40 parents give "..", f040.cap, "..", f039.cap and so on to
      // f001.cap, with the files in reverse order. No file name repeats, which the strict
      // comparison at the end relies on.
      std::snprintf(Name, sizeof(Name), "f%03zu.cap", Parents - I);
      Entries.push_back(Make(std::u16string(Name, Name + std::strlen(Name))));
    }
    std::vector<EFI_FILE_INFO*> Pointers;
    for (auto& E : Entries)
      Pointers.push_back(E.Info());
    Pointers.push_back(nullptr); // the listing's end, which the sort must never reach
    SortDirEntries(Pointers.data(), Pointers.size() - 1);
    EXPECT_EQ(Pointers.back(), nullptr);
    for (size_t I = 0; I + 1 < Pointers.size(); I++) {
      ASSERT_NE(Pointers[I], nullptr);
      EXPECT_EQ(std::u16string(Pointers[I]->FileName) == u"..", I < Parents) << I;
    }
    // Starts at the second file so that no compared pair holds a ".." entry, for which the
    // comparison has no consistent answer. Without files the body never runs.
    for (size_t I = Parents + 1; I + 1 < Pointers.size(); I++)
      EXPECT_LT(CompareDirEntries(Pointers[I - 1], Pointers[I]), 0) << I;
  }
}

class DirectoryListing : public CapsuleTest {};

TEST_F(DirectoryListing, DropsDotHiddenAndSystemEntriesAndGrowsPastItsFirstRoom) {
  // 130 files with ".." and "sub" make 132 entries, too many for a first room of 100 pointers; the
  // 150 after growing also hold the closing null. Creating them from c129 down keeps creation
  // order from passing for sorted order.
  for (int I = 129; I >= 0; I--) {
    char Name[16];
    std::snprintf(Name, sizeof(Name), "c%03d.cap", I);
    Disk.AddFile(u"EFI\\UpdateCapsule\\" + std::u16string(Name, Name + std::strlen(Name)), {1});
  }
  Disk.AddFile(u"EFI\\UpdateCapsule\\hidden.cap", {1}, 0x02);
  Disk.AddFile(u"EFI\\UpdateCapsule\\system.cap", {1}, 0x04);
  Disk.AddDirectory(u"EFI\\UpdateCapsule\\sub");
  EFI_FILE_PROTOCOL* Root;
  Disk.Protocol.OpenVolume(&Disk.Protocol, &Root);
  EFI_FILE_PROTOCOL* Directory;
  ASSERT_EQ(Root->Open(Root, &Directory, u"\\EFI\\UpdateCapsule", 1, 0), EFI_SUCCESS);
  // Taken after both opens, so that the later comparison counts only what the listing allocated
  // and freed.
  size_t PoolBefore = P.Pool.size();
  EFI_FILE_INFO** List = ListCapsuleDirectory(Directory);
  ASSERT_NE(List, nullptr);
  EXPECT_EQ(P.Pool.at(List), 150 * sizeof(void*)) << "grown once, by 50";
  std::vector<std::u16string> Names;
  for (size_t I = 0; List[I] != nullptr; I++)
    Names.push_back(List[I]->FileName);
  ASSERT_EQ(Names.size(), 132u); // "..", "sub", 130 files
  EXPECT_EQ(Names[0], u"..");
  EXPECT_EQ(Names[1], u"sub");
  EXPECT_EQ(Names[2], u"c000.cap");
  EXPECT_EQ(Names[131], u"c129.cap");
  FreeCapsuleDirectory(List);
  EXPECT_EQ(P.Pool.size(), PoolBefore);
  Directory->Close(Directory);
  Root->Close(Root);
}

} // namespace
} // namespace capfake
