// Key-by-key comparison of two JSON documents, and its text and JSON forms.
#include "tools/diff/json_diff.h"

#include <fnmatch.h>

#include <cstdlib>

#include <algorithm>
#include <map>
#include <set>

namespace dxe_diff {
namespace {

using Json = nlohmann::ordered_json;

// The fields that name a record in a list, tried in this order; the first that every record has
// and that no two records share wins. Lists with none are compared by position.
const std::vector<std::vector<std::string>> kIdentities = {
    {"boot"}, {"name", "guid"}, {"step"}, {"event"}, {"name"}};

// A string is taken without the quotes that dump() would put around it.
std::string ScalarLabel(const Json& Value) {
  return Value.is_string() ? Value.get<std::string>() : Value.dump();
}

// Labels for each element of a list, or nothing when the list has no identity.
std::vector<std::string> ElementLabels(const Json& List) {
  // No labels can also mean an empty list, so CompareLists tests for emptiness separately.
  if (List.empty()) {
    return {};
  }
  for (const auto& Fields : kIdentities) {
    std::vector<std::string> Labels;
    for (const auto& Element : List) {
      if (!Element.is_object()) {
        // Leaving early makes Labels shorter than the list, which fails the size test below and
        // moves on to the next set of fields.
        break;
      }
      std::string Label;
      bool Complete = true;
      for (const auto& Field : Fields) {
        if (!Element.contains(Field) || Element[Field].is_structured()) {
          Complete = false;
          break;
        }
        // A bare number reads as a position: name it ("event 5"), except a boot's own number.
        std::string Part = Element[Field].is_number() && Field != "boot"
                               ? Field + " " + ScalarLabel(Element[Field])
                               : ScalarLabel(Element[Field]);
        // Several fields are joined by a space: name "A" with guid "g1" gives "A g1", so equal
        // names under different guids stay apart.
        Label += (Label.empty() ? "" : " ") + Part;
      }
      if (!Complete) {
        break;
      }
      Labels.push_back(Label);
    }
    if (Labels.size() == List.size() &&
        std::set(Labels.begin(), Labels.end()).size() == Labels.size()) {
      return Labels;
    }
  }
  // Name-value pairs: [["Manufacturer", "Contoso"], ...].
  std::vector<std::string> Labels;
  for (const auto& Element : List) {
    // One element that is not a two-item array with a string first rules out labels for the whole
    // list.
    if (!Element.is_array() || Element.size() != 2 || !Element[0].is_string()) {
      return {};
    }
    Labels.push_back(Element[0].get<std::string>());
  }
  return std::set(Labels.begin(), Labels.end()).size() == Labels.size()
             ? Labels
             : std::vector<std::string>{};
}

// Passed down the whole recursion. It holds a reference and a pointer to what CompareJson was
// given or owns, so it must not outlive that call.
struct Context {
  const CompareOptions& Options;
  std::vector<Difference>* Out;
};

void Compare(const Json& A, const Json& B, const std::string& Path, const Context& C);

// Patterns are matched against the key alone, not its path, so "size*" drops matching keys at any
// depth together with what lies under them.
bool Ignored(const std::string& Key, const CompareOptions& Options) {
  for (const std::string& Pattern : Options.Ignored) {
    if (fnmatch(Pattern.c_str(), Key.c_str(), 0) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace

bool HostMeasurement(const std::string& Key) {
  return Key == "stack-high-water";
}

namespace {

// A string in the report's "0x" and 16 hex digits form that holds an address of the host
// process: above any physical address of the board.
bool HostAddress(const Json& Value) {
  if (!Value.is_string()) {
    return false;
  }
  const std::string& Text = Value.get_ref<const std::string&>();
  if (Text.size() != 18 || Text.compare(0, 2, "0x") != 0) {
    return false;
  }
  const unsigned long long Number = std::strtoull(Text.c_str() + 2, nullptr, 16);
  // The limit is 0x100000000000: "0x00007f0000000000" lies above it and counts as a host address,
  // "0x00000000fee00000" does not.
  return Number >= (1ULL << 44);
}

} // namespace

bool OnlyTheBuildDiffers(const Difference& D) {
  // Both sides must hold such an address. A record found on one side only has null on the other
  // and does not pass this test.
  if (HostAddress(D.A) && HostAddress(D.B)) {
    return true;
  }
  // The key is what follows the last dot: "images[0].size" gives "size". A whole image entry
  // missing on one side ends in its bracket, matches none of the keys below and stays a real
  // difference.
  const size_t Dot = D.Path.find_last_of('.');
  const std::string Key = Dot == std::string::npos ? D.Path : D.Path.substr(Dot + 1);
  const bool ImageEntry = D.Path.find("images[") != std::string::npos;
  return ImageEntry &&
         (Key == "format" || Key == "size" || Key == "linked-base" || Key == "unloaded");
}

bool SameBoot(const Json& A, const Json& B) {
  if (!A.is_object() || !B.is_object()) {
    return false;
  }
  // The boot's number and host measurements are left out at this level only; nested values are
  // compared whole.
  for (const auto& [Key, Value] : A.items()) {
    if (Key != "boot" && !HostMeasurement(Key) && (!B.contains(Key) || B[Key] != Value)) {
      return false;
    }
  }
  // The first loop has compared the shared keys, so this one only looks for keys that A lacks.
  for (const auto& [Key, Value] : B.items()) {
    if (Key != "boot" && !HostMeasurement(Key) && !A.contains(Key)) {
      return false;
    }
  }
  return true;
}

namespace {

void CompareObjects(const Json& A, const Json& B, const std::string& Path, const Context& C) {
  // At the top the path is empty and the key stands alone, which gives "boots" rather than
  // ".boots".
  auto Child = [&](const std::string& Key) { return Path.empty() ? Key : Path + "." + Key; };
  auto Skipped = [&](const std::string& Key) {
    return HostMeasurement(Key) || Ignored(Key, C.Options);
  };
  for (const auto& [Key, Value] : A.items()) {
    if (Skipped(Key)) {
      continue;
    }
    if (B.contains(Key)) {
      Compare(Value, B[Key], Child(Key), C);
    } else {
      // The two flags say which side has the value; the null is a filler, since null may also be a
      // real JSON value.
      C.Out->push_back({Child(Key), true, false, Value, nullptr});
    }
  }
  for (const auto& [Key, Value] : B.items()) {
    if (!A.contains(Key) && !Skipped(Key)) {
      C.Out->push_back({Child(Key), false, true, nullptr, Value});
    }
  }
}

// SMBIOS structures: objects with a "handle" and a "type".
bool IsStructureList(const Json& List) {
  // The test for emptiness is needed because all_of is true for an empty list. The handle must be
  // a string because the code that follows reads it as one.
  return !List.empty() && std::all_of(List.begin(), List.end(), [](const Json& E) {
    return E.is_object() && E.contains("handle") && E["handle"].is_string() && E.contains("type");
  });
}

// Matches a pair such as ["Memory Array Handle", "0x0010"]. Named() reads its argument as a
// string, so fields go through this test first.
bool IsHandleField(const Json& Field) {
  return Field.is_array() && Field.size() == 2 && Field[0].is_string() && Field[1].is_string() &&
         Field[0].get<std::string>().ends_with("Handle");
}

// A structure without its handle, its handle fields naming what they point at instead, so that
// two tables whose handles shifted compare equal where their contents are.
class StructureContents {
public:
  explicit StructureContents(const Json& List) {
    for (const auto& E : List) {
      Json Own = E;
      Own.erase("handle");
      // The text kept for a structure still has its own handle fields as written, so references
      // are followed one level deep. Of two structures with the same handle, the first is kept.
      mOwn.emplace(E["handle"].get<std::string>(), Own.dump());
    }
  }
  // The content of the structure Handle names, or empty when it names none.
  std::string Named(const Json& Handle) const {
    auto Found = mOwn.find(Handle.get<std::string>());
    return Found == mOwn.end() ? std::string() : Found->second;
  }
  Json Of(const Json& Structure) const {
    Json Out = Structure;
    Out.erase("handle");
    if (Out.contains("fields") && Out["fields"].is_array()) {
      for (auto& Field : Out["fields"]) {
        // A handle that names no structure in the table stays as written and is compared by its
        // number.
        if (IsHandleField(Field) && !Named(Field[1]).empty()) {
          Field[1] = "structure " + Named(Field[1]);
        }
      }
    }
    return Out;
  }

private:
  std::map<std::string, std::string> mOwn;
};

// Two paired structures without their handles; a handle field that names equal structures on
// both sides reads the same on both.
std::pair<Json, Json> Comparable(const Json& A, const StructureContents& InA, const Json& B,
                                 const StructureContents& InB) {
  Json OutA = A, OutB = B;
  OutA.erase("handle");
  OutB.erase("handle");
  if (OutA.contains("fields") && OutB.contains("fields") && OutA["fields"].is_array() &&
      OutB["fields"].is_array()) {
    Json& FieldsA = OutA["fields"];
    Json& FieldsB = OutB["fields"];
    // Fields are matched by position and must also have the same name; those past the shorter list
    // are left for Compare to report.
    for (size_t K = 0; K < std::min(FieldsA.size(), FieldsB.size()); ++K) {
      if (IsHandleField(FieldsA[K]) && IsHandleField(FieldsB[K]) &&
          FieldsA[K][0] == FieldsB[K][0] && !InA.Named(FieldsA[K][1]).empty() &&
          InA.Named(FieldsA[K][1]) == InB.Named(FieldsB[K][1])) {
        // B's copy takes A's handle, so Compare finds no difference. If A points to 0x0010 and B
        // to 0x0012 with equal contents, both copies read 0x0010.
        FieldsB[K][1] = FieldsA[K][1];
      }
    }
  }
  return {OutA, OutB};
}

// Pairs the structures of A and B: first those equal in content, then the rest by type in table
// order; what stays unpaired is only on one side.
void CompareStructures(const Json& A, const Json& B, const std::string& Path, const Context& C) {
  StructureContents InA(A), InB(B);
  std::vector<Json> ContentA, ContentB;
  for (const auto& E : A) {
    ContentA.push_back(InA.Of(E));
  }
  for (const auto& E : B) {
    ContentB.push_back(InB.Of(E));
  }
  // -1 marks a structure of A without a partner; TakenB keeps one of B from being given to two of
  // A.
  std::vector<long> PairOfA(A.size(), -1);
  std::vector<bool> TakenB(B.size(), false);
  for (size_t I = 0; I < A.size(); ++I) {
    for (size_t J = 0; J < B.size(); ++J) {
      if (!TakenB[J] && ContentA[I] == ContentB[J]) {
        PairOfA[I] = static_cast<long>(J);
        TakenB[J] = true;
        break;
      }
    }
  }
  // This pass must wait until the first has finished, or a match by type could take a structure
  // that is equal to a later one. With X and Y of one type in A and only Y in B, Y pairs with Y
  // and X is left only in A.
  for (size_t I = 0; I < A.size(); ++I) {
    for (size_t J = 0; J < B.size() && PairOfA[I] < 0; ++J) {
      if (!TakenB[J] && A[I]["type"] == B[J]["type"]) {
        PairOfA[I] = static_cast<long>(J);
        TakenB[J] = true;
      }
    }
  }
  auto Label = [](const Json& E) { return E["handle"].get<std::string>(); };
  for (size_t I = 0; I < A.size(); ++I) {
    if (PairOfA[I] < 0) {
      C.Out->push_back({Path + "[" + Label(A[I]) + "]", true, false, A[I], nullptr});
      continue;
    }
    const size_t J = static_cast<size_t>(PairOfA[I]);
    // When the handles differ the label shows both, A's first, as in "0x0010/0x0012".
    std::string Name = Label(A[I]) == Label(B[J]) ? Label(A[I]) : Label(A[I]) + "/" + Label(B[J]);
    // The originals are compared, not the contents used for pairing, so a reported handle field
    // shows its handle and not the text of a whole structure.
    auto [SideA, SideB] = Comparable(A[I], InA, B[J], InB);
    std::string Element = Path;
    Element.append("[").append(Name).append("]");
    Compare(SideA, SideB, Element, C);
  }
  for (size_t J = 0; J < B.size(); ++J) {
    if (!TakenB[J]) {
      C.Out->push_back({Path + "[" + Label(B[J]) + "]", false, true, nullptr, B[J]});
    }
  }
}

void CompareLists(const Json& A, const Json& B, const std::string& Path, const Context& C) {
  // One empty side still counts as a structure list, so the other side's entries are reported
  // under their handles. Two empty lists fall through and give no difference.
  if ((IsStructureList(A) || A.empty()) && (IsStructureList(B) || B.empty()) &&
      !(A.empty() && B.empty())) {
    CompareStructures(A, B, Path, C);
    return;
  }
  std::vector<Difference>* Out = C.Out;
  std::vector<std::string> LabelsA = ElementLabels(A);
  std::vector<std::string> LabelsB = ElementLabels(B);
  // Both sides need labels, though an empty side goes with either kind. If only one has them, the
  // lists are compared by position.
  bool Keyed = (!LabelsA.empty() || A.empty()) && (!LabelsB.empty() || B.empty()) &&
               !(A.empty() && B.empty());
  if (!Keyed) {
    // With 3 elements in A and 5 in B, 0 to 2 are compared and [3] and [4] are reported as only in
    // B.
    size_t Common = std::min(A.size(), B.size());
    for (size_t I = 0; I < Common; ++I) {
      Compare(A[I], B[I], Path + "[" + std::to_string(I) + "]", C);
    }
    for (size_t I = Common; I < A.size(); ++I) {
      Out->push_back({Path + "[" + std::to_string(I) + "]", true, false, A[I], nullptr});
    }
    for (size_t I = Common; I < B.size(); ++I) {
      Out->push_back({Path + "[" + std::to_string(I) + "]", false, true, nullptr, B[I]});
    }
    return;
  }
  for (size_t I = 0; I < A.size(); ++I) {
    // Looking up by label means that a mere change of order is not reported. In a keyed list each
    // element has exactly one label, so the index serves both.
    auto Match = std::find(LabelsB.begin(), LabelsB.end(), LabelsA[I]);
    std::string Element = Path + "[" + LabelsA[I] + "]";
    if (Match == LabelsB.end()) {
      Out->push_back({Element, true, false, A[I], nullptr});
    } else {
      const Json& Other = B[static_cast<size_t>(Match - LabelsB.begin())];
      // A name-value pair compares by its value alone.
      bool Pair = A[I].is_array() && Other.is_array();
      // Labelled elements are arrays only when they are name-value pairs, so index 1 exists on
      // both sides.
      Compare(Pair ? A[I][1] : A[I], Pair ? Other[1] : Other, Element, C);
    }
  }
  for (size_t I = 0; I < B.size(); ++I) {
    if (std::find(LabelsA.begin(), LabelsA.end(), LabelsB[I]) == LabelsA.end()) {
      Out->push_back({Path + "[" + LabelsB[I] + "]", false, true, nullptr, B[I]});
    }
  }
}

void Compare(const Json& A, const Json& B, const std::string& Path, const Context& C) {
  // Values of different kinds, such as an object against an array, fall to the last branch and
  // become one difference holding both whole.
  if (A.is_object() && B.is_object()) {
    CompareObjects(A, B, Path, C);
  } else if (A.is_array() && B.is_array()) {
    CompareLists(A, B, Path, C);
  } else if (A != B) {
    C.Out->push_back({Path, true, true, A, B});
  }
}

bool IsHex(const std::string& Text) {
  // An empty string passes as hex, so missing data against long hex data is still described in
  // bytes.
  return Text.size() % 2 == 0 && std::all_of(Text.begin(), Text.end(), [](char C) {
           return std::isxdigit(static_cast<unsigned char>(C));
         });
}

std::string ValueText(const Json& Value) {
  if (Value.is_object()) {
    std::string Keys = "{" + std::to_string(Value.size()) + " keys}";
    return Value.contains("name") && Value["name"].is_string() ? Value["name"].dump() + " " + Keys
                                                               : Keys;
  }
  if (Value.is_array()) {
    return "[" + std::to_string(Value.size()) + " items]";
  }
  std::string Text = Value.dump();
  // 76 characters, three dots and a closing quote make 80; the quote replaces the one cut off the
  // dumped string.
  return Text.size() > 80 ? Text.substr(0, 76) + "...\"" : Text;
}

constexpr size_t kLongString = 80;

// Where two long strings part: a byte offset for hex data, a character offset otherwise.
std::string LongStringText(const std::string& A, const std::string& B) {
  // If one string is the start of the other, this stops at the shorter length.
  size_t At = 0;
  while (At < A.size() && At < B.size() && A[At] == B[At]) {
    ++At;
  }
  // Two hex digits make a byte, so a first difference at character 4 or 5 is byte 2 either way.
  if (IsHex(A) && IsHex(B)) {
    return "data differs from byte " + std::to_string(At / 2) + " (" +
           std::to_string(A.size() / 2) + " and " + std::to_string(B.size() / 2) + " bytes)";
  }
  return "texts differ from character " + std::to_string(At) + " (" + std::to_string(A.size()) +
         " and " + std::to_string(B.size()) + " characters)";
}

} // namespace

std::vector<Difference> CompareJson(const Json& A, const Json& B, const std::string& Path,
                                    const CompareOptions& Options) {
  std::vector<Difference> Out;
  // Path is put in front of each reported path; an empty one makes them start at the top keys.
  Compare(A, B, Path, Context{Options, &Out});
  return Out;
}

std::string DifferenceText(const Difference& D) {
  if (!D.InA) {
    return "only in B: " + D.Path + " = " + ValueText(D.B);
  }
  if (!D.InB) {
    return "only in A: " + D.Path + " = " + ValueText(D.A);
  }
  // One long string is enough for the short form, which says where the two part, because cut
  // values could look alike.
  if (D.A.is_string() && D.B.is_string() &&
      (D.A.get<std::string>().size() > kLongString ||
       D.B.get<std::string>().size() > kLongString)) {
    return D.Path + ": " + LongStringText(D.A.get<std::string>(), D.B.get<std::string>());
  }
  return D.Path + ": " + ValueText(D.A) + " -> " + ValueText(D.B);
}

Json DifferenceJson(const Difference& D) {
  Json Out;
  Out["path"] = D.Path;
  // A side without the value gets no key at all, so an "a" or "b" that is null means the document
  // held a null there.
  if (!D.InA || !D.InB) {
    Out["only-in"] = D.InA ? "A" : "B";
  }
  if (D.InA) {
    Out["a"] = D.A;
  }
  if (D.InB) {
    Out["b"] = D.B;
  }
  return Out;
}

} // namespace dxe_diff
